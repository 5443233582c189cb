/*
 * Moves bodies between WebKit's custom-scheme requests and the bridge. A request body is read into
 * a heap BodyRead that the read chain owns. read_next drains whatever a pollable stream already
 * holds without waiting, then starts one async read whose callback loops back into read_next.
 * finish_read frees the BodyRead after calling done. Chunks start at 64 KiB and double up to 8
 * MiB, or are sized from a Content-Length of up to 1 GiB. Replies are wrapped in GBytes that own
 * the moved body, so the engine reads it in place.
 */
#include "bridge/scheme_request_io.h"

#include <libsoup/soup.h>

#include <string>

#include "runtime/main_thread.h"
#include "support/gobject.h"
#include "support/heavy_work.h"

namespace tavro::bridge {

namespace {

constexpr size_t kFirstChunk = 64 * 1024;
constexpr size_t kLargestChunk = 8u << 20;
constexpr size_t kMaxPresize = size_t(1) << 30;  // a Content-Length is a hint, not a promise

struct BodyRead {
  SharedSchemeRequest request;  // keeps the stream's source alive
  GObj<GInputStream> stream;
  BodyPieces body;
  // Size requested for the next new piece; room() doubles it each time a fresh piece is handed
  // out.
  size_t next_piece = kFirstChunk;
  std::function<void(Result<BodyPieces>)> done;
};

void finish_read(BodyRead* read, Result<BodyPieces> outcome) {
  // Ownership is taken before done runs, so the BodyRead is deleted after done returns, even if
  // done throws.
  std::unique_ptr<BodyRead> owned(read);
  owned->done(std::move(outcome));
}

void finish_read_ok(BodyRead* read) {
  // The engine hands a body over only through its stream, read here.
  TAVRO_HEAVY_WORK(support::HeavyWork::kConvert, read->body.size());
  finish_read(read, std::move(read->body));
}

Result<BodyPieces> read_failure(const GErrorPtr& error) {
  return fail("failed to read the request body: " + error_text(error));
}

std::span<uint8_t> room(BodyRead* read) {
  auto room = read->body.room(read->next_piece);
  // Only a freshly made piece comes back exactly next_piece long, so the size grows once per new
  // piece: 64 KiB, 128 KiB, 256 KiB, and so on, capped at 8 MiB.
  if (room.size() == read->next_piece) read->next_piece = std::min(kLargestChunk, read->next_piece * 2);
  return room;
}

void on_read(GObject* source, GAsyncResult* result, gpointer user_data);

// Takes what the stream has without waiting (all of an in-memory body), then waits for
// the rest without blocking the main thread.
void read_next(BodyRead* read) {
  GInputStream* stream = read->stream.get();
  // Streams that can poll are drained synchronously first; all others go straight to the async
  // read.
  if (G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
    for (;;) {
      auto space = room(read);
      GErrorPtr error;
      gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), space.data(), space.size(),
                                                          nullptr, out(error));
      // A read of zero bytes is the end of the stream.
      if (n == 0) return finish_read_ok(read);
      if (n > 0) {
        read->body.filled(size_t(n));
        continue;
      }
      // WOULD_BLOCK only ends the synchronous drain; any other error fails the whole read.
      if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) break;
      return finish_read(read, read_failure(error));
    }
  }
  auto space = room(read);
  // The BodyRead travels as user data, and on_read either continues it or finishes it.
  g_input_stream_read_async(stream, space.data(), space.size(), G_PRIORITY_DEFAULT, nullptr, on_read, read);
}

void on_read(GObject* source, GAsyncResult* result, gpointer user_data) {
  auto* read = static_cast<BodyRead*>(user_data);
  GErrorPtr error;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, out(error));
  if (n < 0) return finish_read(read, read_failure(error));
  if (n == 0) return finish_read_ok(read);
  read->body.filled(size_t(n));
  // The chain goes back through read_next, so data that arrived in the meantime is drained without
  // another wait.
  read_next(read);
}

std::optional<size_t> content_length(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  goffset length = soup_message_headers_get_content_length(headers);
  // A length that is zero, negative or above 1 GiB gives no presize, and the first piece stays at
  // 64 KiB.
  if (length <= 0 || size_t(length) > kMaxPresize) return std::nullopt;
  return size_t(length);
}

template <class Owner>
GBytes* bytes_without_copy(Owner&& owner) {
  // The owner is moved to the heap first, and data() is read only after the move, because moving a
  // short string can change where its characters live. GBytes then frees the owner through
  // delete_owned when its last reference drops.
  auto held = std::make_unique<std::decay_t<Owner>>(std::forward<Owner>(owner));
  const auto* data = held->data();
  const size_t size = held->size();
  return g_bytes_new_with_free_func(data, size, &delete_owned<std::decay_t<Owner>>, held.release());
}

}  // namespace

SharedSchemeRequest share_scheme_request(WebKitURISchemeRequest* request) {
  // This extra reference belongs to the shared pointer, and its deleter drops it.
  g_object_ref(request);
  return SharedSchemeRequest(request, [](WebKitURISchemeRequest* r) {
    // WebKit objects are released on the main thread; after the loop has gone the
    // reference is left to the exiting process.
    if (runtime::on_main_thread()) g_object_unref(r);
    else runtime::post_to_main([r] { g_object_unref(r); });
  });
}

support::Headers request_headers(WebKitURISchemeRequest* request) {
  support::Headers out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char *name = nullptr, *value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out.append(name, value);
  return out;
}

BodyPieces::~BodyPieces() { TAVRO_HEAVY_WORK(support::HeavyWork::kFree, size_); }

runtime::Bytes BodyPieces::join() && {
  TAVRO_HEAVY_WORK(support::HeavyWork::kCopy, size_);
  runtime::Bytes out;
  out.reserve(size_);
  for (auto& piece : pieces_) {
    out.insert(out.end(), piece.data.get(), piece.data.get() + piece.size);
    piece.data.reset();
  }
  pieces_.clear();
  // Resetting size_ leaves an empty object, so the destructor sees no body left.
  size_ = 0;
  return out;
}

std::span<uint8_t> BodyPieces::room(size_t at_least) {
  // A new piece is made only when there is none or the last one is full, so the span returned may
  // be shorter than at_least.
  if (pieces_.empty() || pieces_.back().size == pieces_.back().capacity)
    pieces_.push_back(Piece{std::unique_ptr<uint8_t[]>(new uint8_t[at_least]), at_least, 0});  // not zeroed
  Piece& last = pieces_.back();
  return {last.data.get() + last.size, last.capacity - last.size};
}

// `n` must not exceed the span that room() last returned.
void BodyPieces::filled(size_t n) {
  pieces_.back().size += n;
  size_ += n;
}

void read_request_body(const SharedSchemeRequest& request, std::function<void(Result<BodyPieces>)> done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request.get());
  // A request with no stream counts as an empty body, and done is called before this function
  // returns.
  if (!stream) {
    done(BodyPieces{});
    return;
  }
  auto* read = new BodyRead{request, GObj<GInputStream>(adopt_ref, stream), {}, kFirstChunk, std::move(done)};
  // For example, a 1000-byte body gets a 1001-byte first piece, so the read that returns zero
  // lands in that same piece.
  if (auto length = content_length(request.get())) read->next_piece = *length + 1;  // +1 sees the end at once
  read_next(read);
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeReply reply) {
  size_t size = reply.body_size();
  // The size is taken first, because after the visit the body has been moved into the GBytes.
  GBytesPtr bytes(std::visit([](auto&& body) { return bytes_without_copy(std::move(body)); }, std::move(reply.body)));
  GObj<GInputStream> stream(adopt_ref, g_memory_input_stream_new_from_bytes(bytes.get()));
  GObj<WebKitURISchemeResponse> response(adopt_ref, webkit_uri_scheme_response_new(stream.get(), gint64(size)));
  webkit_uri_scheme_response_set_status(response.get(), guint(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) {
    // Content-Type is set as the response's content type and is also appended as an ordinary
    // header.
    if (support::Headers::iequals(name, "Content-Type"))
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tavro::bridge
