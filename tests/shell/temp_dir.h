/*
 * Each test that derives from this fixture gets its own directory under /tmp, made with mkdtemp
 * and set as the working directory, so relative paths in the test resolve inside it. TearDown goes
 * back to the previous working directory first and then deletes the whole tree. The static helpers
 * write and read whole files as raw bytes.
 */
#pragma once
// A fresh directory per test, made current for the test's duration and removed after.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zuvio::test {

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // and is read back only after the call.
        char pattern[] = "/tmp/zuvio-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir_, ec);
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        // Missing parent folders are created first, so a nested relative path can be written in
        // one call.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
    std::filesystem::path old_;
};

} // namespace zuvio::test
