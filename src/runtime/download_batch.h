#pragma once
// Runtime files fetched many to one curl child. Starting curl and setting up its TLS is most of what a
// small file costs, so the files still missing after the checks go in batches, each to one child that
// fetches them one after another over reused connections. The rules of single downloads hold for every
// file of a batch: the same curl options, a hidden temporary name, into place only once it verifies.
// A file the batch did not bring takes the single-download way afterwards.
#include "runtime/download_engine.h"

#include <functional>
#include <string>
#include <vector>

namespace kavrel {

// At most this many files go to one curl child.
inline constexpr size_t kBatchLimit = 256;

// Splits `indices` (in order) into batches: about four per transfer worker, each at most kBatchLimit.
std::vector<std::vector<size_t>> batchesOf(const std::vector<size_t>& indices);

// Fetches `files` from their own addresses with one curl child. Every file that arrives and verifies
// is moved into place and `placed` is called for it; answers the positions in `files` of the others.
// Nothing of the batch is left behind: its temporary files and its curl configuration are removed.
std::vector<size_t> fetchBatch(const RuntimeContext& context, const std::vector<Download>& files,
                               const std::function<void()>& placed);

// The engine's own pieces that the batch shares with single downloads.
// [url, mirror, url] or [url, url]; nothing for an address that is not an absolute URL.
std::vector<std::string> downloadAddresses(const Settings& settings, const std::string& url,
                                           const std::string& hash);
// Every option curl gets for each file, without the output and the address; "--disable" first.
std::vector<std::string> curlOptions(const Settings& settings, int limit);
// The total time one file may take, in seconds.
inline constexpr int kObtainLimit = 65;
// runtimeDownload, starting at the `firstAddress`-th of the file's addresses.
void runtimeDownloadFrom(const Settings& settings, const std::string& url, const std::string& hash,
                         const fs::path& destination, int limit, const std::function<bool()>& verify,
                         size_t firstAddress);
// True when the file is in place: it verified there, or a verified cached copy was copied in.
bool obtainFromCache(const RuntimeContext& context, const Download& download);
// obtain, starting at the `firstAddress`-th address.
void obtainFrom(const RuntimeContext& context, const Download& download, size_t firstAddress);
// Moves a verified temporary file to its target, replacing what is there.
void placeVerified(const fs::path& temporary, const fs::path& target);

} // namespace kavrel
