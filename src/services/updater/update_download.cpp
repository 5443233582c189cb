#include "services/updater/update_download.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace tavro::services::updater {

namespace {

// A Content-Length this large is not trusted for reserving memory up front.
constexpr uint64_t kMaxReserve = uint64_t(4) << 30;

// Large pages for a large artifact: far fewer page faults while it streams in.
void prefer_huge_pages(const std::vector<uint8_t>& buffer) {
  constexpr uintptr_t kPage = 4096;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer.data()) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.data()) + buffer.capacity()) & ~(kPage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

Json started_event(std::optional<uint64_t> content_length) {
  Json data = Json::object();
  data["contentLength"] = content_length ? Json(*content_length) : Json(nullptr);
  return Json{{"event", "Started"}, {"data", std::move(data)}};
}

Json progress_event(size_t chunk_length) {
  return Json{{"event", "Progress"}, {"data", Json{{"chunkLength", chunk_length}}}};
}

Json finished_event() { return Json{{"event", "Finished"}}; }

Result<std::vector<uint8_t>> download_update(const PendingUpdate& update, const BuildFacts& build,
                                             const std::function<void(const Json&)>& progress) {
  const support::Headers headers = with_default_accept(update.request.headers, "application/octet-stream");
  std::vector<uint8_t> bytes;
  HttpHead head;
  bool started = false;
  HttpSink sink{
      .on_head = [&](const HttpHead& h) {
        head = h;
        if (h.status < 200 || h.status > 299) return false;
        // One allocation when the size is known, so the artifact is never copied to grow.
        if (h.content_length && *h.content_length <= kMaxReserve) {
          try {
            bytes.reserve(size_t(*h.content_length));
            prefer_huge_pages(bytes);
          } catch (const std::bad_alloc&) {
          }
        }
        return true;
      },
      .on_chunk = [&](std::span<const uint8_t> chunk, std::string&) {
        if (!started) {
          started = true;
          progress(started_event(head.content_length));
        }
        progress(progress_event(chunk.size()));
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return true;
      },
  };
  if (auto failure = http_get(update.download_url, headers, http_options(update.request, build), sink))
    return fail(failure->message);
  if (head.status < 200 || head.status > 299)
    return fail("`Download request failed with status: " + status_text(head.status) + "`");
  progress(finished_event());
  return bytes;
}

}  // namespace tavro::services::updater
