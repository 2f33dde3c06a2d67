/*
 * An atomic pointer picks the destination: an installed writer queues posts, otherwise they are
 * written synchronously.
 */
#include "foundation/settings_writer.h"

#include "foundation/app_paths.h"

#include <atomic>

namespace zuvio {

namespace {
std::atomic<LatestFileWriter*> g_writer{nullptr};
} // namespace

void InstallSettingsWriter(LatestFileWriter* writer) {
    // Posts already queued on the replaced writer reach the disk before this returns.
    if (LatestFileWriter* old = g_writer.exchange(writer)) old->Flush();
}

bool PostSettingsFile(const std::filesystem::path& path, std::string bytes) {
    if (LatestFileWriter* writer = g_writer.load()) {
        writer->Post(path, std::move(bytes));
        return true;
    }
    return WriteFileBytesAtomically(path, bytes);
}

void FlushSettingsFiles() {
    if (LatestFileWriter* writer = g_writer.load()) writer->Flush();
}

} // namespace zuvio
