#include "services/updater/update_download.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#include "services/updater/populate_ahead.h"
#include "support/stream_copy.h"

namespace tavro::services::updater {

namespace {

// A Content-Length this large is not trusted for reserving memory up front.
constexpr uint64_t kMaxReserve = uint64_t(4) << 30;

}  // namespace

// Written by hand: a Progress goes out for every read from the network.
std::string started_event(std::optional<uint64_t> content_length) {
  return R"({"event":"Started","data":{"contentLength":)" +
         (content_length ? std::to_string(*content_length) : std::string("null")) + "}}";
}

std::string progress_event(size_t chunk_length) {
  return R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(chunk_length) + "}}";
}

std::string finished_event() { return R"({"event":"Finished"})"; }

Result<ArtifactBytes> download_update(const PendingUpdate& update, const BuildFacts& build,
                                      const std::function<void(std::string message)>& progress) {
  const support::Headers headers = with_default_accept(update.request.headers, "application/octet-stream");
  ArtifactBytes bytes;
  std::unique_ptr<PopulateAhead> populate;  // only while the buffer stays where it is
  HttpHead head;
  bool started = false;
  size_t arrived = 0;  // bytes of the read being delivered
  auto report_read = [&] {
    if (arrived == 0) return;
    if (!started) {
      started = true;
      progress(started_event(head.content_length));
    }
    progress(progress_event(arrived));
    arrived = 0;
  };
  HttpSink sink{
      .on_head = [&](const HttpHead& h) {
        head = h;
        if (h.status < 200 || h.status > 299) return false;
        // One allocation when the size is known, so the artifact is never copied to grow.
        if (h.content_length && *h.content_length <= kMaxReserve) {
          try {
            bytes.reserve(size_t(*h.content_length));
            if (bytes.capacity() >= PopulateAhead::kStep)
              populate = std::make_unique<PopulateAhead>(bytes.data(), bytes.capacity());
          } catch (const std::bad_alloc&) {
          } catch (const std::system_error&) {  // no thread: the download faults its pages in itself
          }
        }
        return true;
      },
      .on_chunk = [&](std::span<const uint8_t> chunk, std::string&) {
        size_t at = bytes.size();
        if (at + chunk.size() > bytes.capacity()) populate.reset();  // the buffer is about to move
        bytes.resize(at + chunk.size());  // out of memory: the HTTP client ends the download
        support::copy_streaming(bytes.data() + at, chunk.data(), chunk.size());
        if (populate) populate->reached(bytes.size());
        arrived += chunk.size();
        return true;
      },
      .on_read_end = report_read,
  };
  auto failure = http_get(update.download_url, headers, http_options(update.request, build), sink);
  populate.reset();
  if (failure) return fail(failure->message);
  if (head.status < 200 || head.status > 299)
    return fail("`Download request failed with status: " + status_text(head.status) + "`");
  progress(finished_event());
  return bytes;
}

}  // namespace tavro::services::updater
