#pragma once
// Reading a custom-scheme request's body without blocking the main thread, and handing a
// built reply to the web engine. Main thread only, except where noted.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "bridge/scheme_reply.h"
#include "support/headers.h"
#include "support/result.h"

namespace tavro::bridge {

// A scheme request that may be held anywhere and is always released on the main thread.
using SharedSchemeRequest = std::shared_ptr<WebKitURISchemeRequest>;
SharedSchemeRequest share_scheme_request(WebKitURISchemeRequest* request);

support::Headers request_headers(WebKitURISchemeRequest* request);

// A request's body as read: pieces in order, none of them filled with zeros first or moved
// as the body grew. Any thread.
class BodyPieces {
 public:
  BodyPieces() = default;
  BodyPieces(BodyPieces&& other) noexcept
      : pieces_(std::move(other.pieces_)), size_(std::exchange(other.size_, 0)) {}
  BodyPieces& operator=(BodyPieces&&) = delete;
  ~BodyPieces();
  size_t size() const { return size_; }
  // All of it in one buffer; the pieces are let go.
  runtime::Bytes join() &&;

  // Room for at least one more byte after what is filled, `at_least` of it when new.
  std::span<uint8_t> room(size_t at_least);
  void filled(size_t n);

 private:
  struct Piece {
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0, size = 0;
  };
  std::vector<Piece> pieces_;
  size_t size_ = 0;
};

// Reads the whole body, then calls `done` on the main thread. Reading the engine's stream is
// the one copy the main thread makes of it.
void read_request_body(const SharedSchemeRequest& request, std::function<void(Result<BodyPieces>)> done);

// Finishes the request with `reply`; the body is handed over without a copy.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeReply reply);

}  // namespace tavro::bridge
