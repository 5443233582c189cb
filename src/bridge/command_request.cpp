/*
 * Parses a command-scheme request in two stages. parse_request_head reads the command name from
 * the address path and checks the headers, and parse_request_body turns the raw body into JSON or
 * bytes according to the head's content type. parse_command_request runs the two in order and
 * returns the first failure's text.
 */
#include "bridge/command_request.h"

#include "bridge/json_text.h"
#include "bridge/media_type.h"
#include "support/heavy_work.h"
#include "support/percent_encode.h"
#include "support/utf8.h"

namespace tavro::bridge {

namespace {

// The path of an address, without its leading "/", query or fragment; parsed by hand so
// that nothing is re-encoded on the way.
std::string_view path_after_host(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  size_t path_start = rest.find_first_of("/?#");
  // An address with no path, or one whose query or fragment comes before any "/", yields an empty
  // name.
  if (path_start == std::string_view::npos || rest[path_start] != '/') return {};
  rest.remove_prefix(path_start + 1);
  return rest.substr(0, rest.find_first_of("?#"));
}

struct IdTexts {
  const char* header;
  const char* missing;
  const char* not_string;
  const char* not_numeric;
};

// Each id header has its own texts, so the failure names the header that was wrong.
constexpr IdTexts kCallbackTexts{"Bridge-Callback", "missing Bridge-Callback header",
                                 "Bridge callback header value must be a string",
                                 "Bridge callback header value must be a numeric string"};
constexpr IdTexts kErrorTexts{"Bridge-Error", "missing Bridge-Error header",
                              "Bridge error header value must be a string",
                              "Bridge error header value must be a numeric string"};

Result<CallbackId> read_id(const support::Headers& headers, const IdTexts& texts) {
  auto value = headers.get(texts.header);
  if (!value) return fail(texts.missing);
  // Checked before parsing, so a value with bytes that are not visible ASCII gets the "must be a
  // string" text rather than the numeric one.
  if (!is_visible_ascii(*value)) return fail(texts.not_string);
  auto id = parse_u32_decimal(*value);
  if (!id) return fail(texts.not_numeric);
  return *id;
}

}  // namespace

Result<RequestHead> parse_request_head(std::string_view url, support::Headers headers) {
  RequestHead head;
  CommandRequest& out = head.request;
  // Bytes that are not valid UTF-8 after decoding are made valid here, so the name can be used as
  // text.
  out.command = support::to_valid_utf8(support::percent_decode(path_after_host(url)));

  std::optional<MediaType> content_type;
  auto type_header = headers.get("Content-Type");
  if (type_header && is_visible_ascii(*type_header)) {
    content_type = parse_media_type(*type_header);
    if (!content_type) return fail("unknown content type");
  } else {
    // A missing Content-Type, or one that is not visible ASCII, is treated as raw bytes rather
    // than refused.
    content_type = MediaType{"application", "octet-stream", {}};
  }

  auto key = headers.get("Bridge-Invoke-Key");
  // The checks run in a fixed order, so this order decides which failure a page sees first:
  // content-type parse, key, Origin, callback, error, and last whether the content type is
  // supported.
  if (!key) return fail("missing Bridge-Invoke-Key header");
  if (!is_visible_ascii(*key)) return fail("Bridge invoke key header value must be a string");
  out.key = std::string(*key);

  auto origin = headers.get("Origin");
  if (!origin) return fail("missing Origin header");
  if (!is_visible_ascii(*origin)) return fail("Origin header value must be a string");
  auto origin_url = support::Url::parse(*origin);
  if (!origin_url) return fail("Origin header is not a valid URL");
  out.origin = std::move(*origin_url);

  auto callback = read_id(headers, kCallbackTexts);
  if (!callback) return fail(callback.error());
  out.callback = *callback;
  auto error = read_id(headers, kErrorTexts);
  if (!error) return fail(error.error());
  out.error = *error;

  // Only JSON and octet-stream are accepted; any other parsed type, such as text/plain, fails
  // after all the other header checks.
  if (content_type->is("application/json")) head.json = true;
  else if (!content_type->is("application/octet-stream"))
    return fail("content type " + content_type->serialize() + " is not implemented");

  // The headers move into the request last, after every read from them is done.
  out.headers = std::move(headers);
  return head;
}

Result<CommandRequest> parse_request_body(RequestHead head, runtime::Bytes body) {
  CommandRequest& out = head.request;
  if (!head.json) {
    out.body = std::move(body);
  } else if (body.empty()) {
    // An empty JSON body stands for an empty object, not a parse error.
    out.body = Json::object();
  } else {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // Marks the parse as heavy work, sized by the text length.
    TAVRO_HEAVY_WORK(support::HeavyWork::kParse, text.size());
    auto parsed = parse_json_text(text);
    if (!parsed) return fail(parsed.error());
    // The parsed value carries the byte size of its source text.
    out.body = runtime::Body(std::move(*parsed), text.size());
  }
  return std::move(out);
}

Result<CommandRequest> parse_command_request(SchemeRequest request) {
  auto head = parse_request_head(request.url, std::move(request.headers));
  if (!head) return fail(head.error());
  return parse_request_body(std::move(*head), std::move(request.body));
}

}  // namespace tavro::bridge
