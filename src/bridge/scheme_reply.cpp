/*
 * Builds the command scheme's HTTP replies as plain values: a status, a header list, and a body
 * that is either text or bytes. Every builder passes through with_access_headers, so each reply
 * carries the access headers. Command results also get a Bridge-Response header that tells success
 * from error.
 */
#include "bridge/scheme_reply.h"

#include "bridge/json_text.h"
#include "support/headers.h"

namespace tavro::bridge {

namespace {

// Every reply of the scheme lets the page read it and its Bridge-Response header.
SchemeReply with_access_headers(SchemeReply reply) {
  reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
  reply.headers.emplace_back("Access-Control-Expose-Headers", "Bridge-Response");
  return reply;
}

SchemeReply answer(const char* verdict, const char* content_type, std::variant<std::string, runtime::Bytes> body) {
  SchemeReply reply;
  reply.headers = {{"Bridge-Response", verdict}, {"Content-Type", content_type}};
  reply.body = std::move(body);
  return with_access_headers(std::move(reply));
}

}  // namespace

const std::string* SchemeReply::header(std::string_view name) const {
  // Names are compared without regard to case. The first header with a matching name wins, and
  // nullptr means there is none.
  for (const auto& [n, v] : headers)
    if (support::Headers::iequals(n, name)) return &v;
  return nullptr;
}

size_t SchemeReply::body_size() const {
  // Both body alternatives have size(), so one generic lambda serves text and bytes.
  return std::visit([](const auto& b) { return b.size(); }, body);
}

SchemeReply options_reply() {
  SchemeReply reply;
  // The reply has no body and no Content-Type, and its status stays at the default 200.
  reply.headers = {{"Access-Control-Allow-Headers", "*"}};
  return with_access_headers(std::move(reply));
}

SchemeReply text_reply(int status, std::string text) {
  SchemeReply reply;
  reply.status = status;
  reply.headers = {{"Content-Type", "text/plain"}};
  reply.body = std::move(text);
  return with_access_headers(std::move(reply));
}

SchemeReply scheme_reply_for(runtime::CommandReply reply) {
  if (auto* json = std::get_if<runtime::ReplyJson>(&reply))
    return answer("ok", "application/json", std::move(json->text));
  if (auto* bytes = std::get_if<runtime::ReplyBytes>(&reply))
    return answer("ok", "application/octet-stream", std::move(bytes->bytes));
  // Anything that is neither JSON nor bytes is taken as a ReplyError, and its value is dumped as
  // JSON. The status is still 200, so the page tells failure by the Bridge-Response header alone.
  return answer("error", "application/json", dump_json(std::get<runtime::ReplyError>(reply).value));
}

}  // namespace tavro::bridge
