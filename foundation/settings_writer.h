#pragma once
// Where every settings file of the program is written: settings.dat, source_urls.dat,
// hotkeys.dat, the DJ files and the small files in "memes_data". The bytes are taken on the
// caller's thread; the write and its flush to the disk happen on the one background writer the
// program installs at start-up, so the UI thread (which also dispatches keys) never waits on a
// disk. A file posted again before its write began is written once, with the latest bytes.
//
// Without an installed writer (unit tests, tools) a post writes at once on the calling thread.
//
// Threads: InstallSettingsWriter on the UI thread at start-up and shutdown, before workers
// run and after they are joined; everything else on any thread.

#include "foundation/latest_file_writer.h"

#include <filesystem>
#include <string>

namespace zuvio {

// The writer every post goes to; nullptr: write on the calling thread. The previous writer is
// flushed first, so nothing posted to it is lost.
void InstallSettingsWriter(LatestFileWriter* writer);

// True when posted (or, without a writer, written). The parent folder must exist.
bool PostSettingsFile(const std::filesystem::path& path, std::string bytes);

// Returns once every file posted before the call is on the disk. Call it before reading a
// folder back (import, export, archive) and at exit.
void FlushSettingsFiles();

} // namespace zuvio
