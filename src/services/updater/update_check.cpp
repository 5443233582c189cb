/*
 * Asks the configured endpoints, in order, for a release manifest and turns the first usable one
 * into a PendingUpdate. prepare gathers the request settings, target and program file.
 * expand_endpoint_url fills each endpoint's placeholders, and fetch_manifest classifies the
 * answer. check_for_update skips endpoints that are unreachable, answer with a bad status or send
 * an unreadable manifest. It stops at a 204 or a fatal failure. The version comparison and
 * artifact choice happen only once a manifest has been read.
 */
#include "services/updater/update_check.h"

#include "bridge/json_text.h"
#include "services/updater/release_manifest.h"
#include "services/updater/release_version.h"
#include "support/log.h"

namespace tavro::services::updater {

namespace {

constexpr char kOs[] = "linux";
constexpr char kArch[] = "x86_64";

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop cannot run forever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

struct Prepared {
  RequestSettings request;
  std::string target;
  std::string program_file;
};

// Checks run in a fixed order: headers, proxy, an empty endpoint list, then the program file. The
// first failure is returned and the rest are not tried.
Result<Prepared> prepare(const CheckArguments& args, const UpdaterSettings& settings, const BuildFacts& build) {
  Prepared p;
  auto headers = merge_headers(args.headers);
  if (!headers) return fail(headers.error());
  p.request.headers = std::move(*headers);
  if (args.timeout_ms) p.request.timeout = timeout_from_millis(*args.timeout_ms);
  if (args.proxy) {
    auto proxy = support::Url::parse(*args.proxy);
    if (!proxy) return fail(url_parse_error(*args.proxy));
    p.request.proxy = std::move(*proxy);
  }
  p.request.accept_invalid_certs = settings.dangerous_accept_invalid_certs;
  p.request.accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames;
  p.request.allow_insecure_transport = settings.dangerous_insecure_transport_protocol;
  if (settings.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  auto program = build.program_file();
  if (!program) return fail(program.error());
  p.program_file = std::move(*program);
  // Without a caller target the check uses "linux", and that value is filled into the endpoint's
  // {{target}}.
  p.target = args.target ? *args.target : kOs;
  return p;
}

// One endpoint's answer: a manifest, nothing (204), or why not.
struct Attempt {
  // Transport and BadStatus send the loop on to the next endpoint, NoUpdate and Fatal end the
  // whole check, and Manifest carries the parsed body.
  enum class Kind { Manifest, NoUpdate, Transport, BadStatus, Fatal } kind;
  Json body;
  std::string error;
};

Attempt fetch_manifest(const support::Url& url, const support::Headers& headers, const HttpOptions& options) {
  long status = 0;
  std::string body;
  size_t read = 0;  // every body byte of this request, redirects' included
  // The count is shared by body chunks and redirect bodies of one request, so the cap is on their
  // sum: a 10 MiB redirect body followed by a 7 MiB body fails.
  auto within_limit = [&](size_t bytes, std::string& message) {
    if (read + bytes > kMaxManifestBytes) {
      message = "the update manifest is larger than 16 MiB";
      return false;
    }
    read += bytes;
    return true;
  };
  HttpSink sink{
      .on_head = [&](const HttpHead& head) {
        status = head.status;
        // The status is recorded before the verdict so the checks after http_get can tell a 204
        // from other statuses. Only a 2xx other than 204 is accepted for its body.
        return status >= 200 && status <= 299 && status != 204;
      },
      .on_chunk = [&](std::span<const uint8_t> chunk, std::string& message) {
        if (!within_limit(chunk.size(), message)) return false;
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
      },
      .on_redirect_body = within_limit,
  };
  // Only a failure with no response at all lets the next endpoint be tried. A failure once a
  // response has begun, such as the size cap, is fatal.
  if (auto failure = http_get(url, headers, options, sink)) {
    if (failure->stage == HttpFailure::Stage::NoResponse) return {Attempt::Kind::Transport, {}, failure->message};
    return {Attempt::Kind::Fatal, {}, failure->message};  // the client itself, or the body
  }
  // A status still 0 because no head was seen also counts as a bad status.
  if (status < 200 || status > 299) return {Attempt::Kind::BadStatus, {}, {}};
  if (status == 204) return {Attempt::Kind::NoUpdate, {}, {}};
  auto json = bridge::parse_json_text(body);
  if (!json) return {Attempt::Kind::Fatal, {}, "error decoding response body: " + json.error()};
  return {Attempt::Kind::Manifest, std::move(*json), {}};
}

}  // namespace

// Combines one update's per-request settings with the build's user agent, extra CA file and HTTP
// library, so the check and the later download use the same client options.
HttpOptions http_options(const RequestSettings& request, const BuildFacts& build) {
  return HttpOptions{
      .user_agent = build.user_agent,
      .timeout = request.timeout,
      .proxy = request.proxy,
      .accept_invalid_certs = request.accept_invalid_certs,
      .accept_invalid_hostnames = request.accept_invalid_hostnames,
      .allow_insecure_transport = request.allow_insecure_transport,
      .extra_ca_file = build.extra_ca_file,
      .library = build.http_library,
  };
}

// Each placeholder is replaced in both its percent-encoded and its literal spelling. With target
// "linux", ".../{{target}}/{{arch}}" becomes ".../linux/x86_64".
Result<support::Url> expand_endpoint_url(const support::Url& endpoint, std::string_view encoded_version,
                                         std::string_view target, std::string_view arch, std::string_view bundle) {
  std::string text = endpoint.href();
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", encoded_version);
  replace_all(text, "%7B%7Btarget%7D%7D", target);
  replace_all(text, "%7B%7Barch%7D%7D", arch);
  replace_all(text, "%7B%7Bbundle_type%7D%7D", bundle);
  replace_all(text, "{{current_version}}", encoded_version);
  replace_all(text, "{{target}}", target);
  replace_all(text, "{{arch}}", arch);
  replace_all(text, "{{bundle_type}}", bundle);
  auto url = support::Url::parse(text);
  // The error names the expanded text, not the endpoint as configured.
  if (!url) return fail(url_parse_error(text));
  return std::move(*url);
}

Result<std::optional<PendingUpdate>> check_for_update(const CheckArguments& args, const UpdaterSettings& settings,
                                                      const BuildFacts& build) {
  auto prepared = prepare(args, settings, build);
  if (!prepared) return fail(prepared.error());
  const support::Headers headers = with_default_accept(prepared->request.headers, "application/json");
  const std::string version = encode_version_for_url(build.current_version);
  // A bundle kind with no name is filled in as "unknown".
  const std::string bundle(bundle_kind_name(build.bundle_kind).value_or("unknown"));
  const HttpOptions options = http_options(prepared->request, build);

  std::optional<ReleaseManifest> manifest;
  Json raw;
  std::optional<std::string> last_error;
  // The first endpoint that yields a readable manifest wins, and later endpoints are not asked.
  for (const auto& endpoint : settings.endpoints) {
    auto url = expand_endpoint_url(endpoint, version, prepared->target, kArch, bundle);
    if (!url) return fail(url.error());
    Attempt attempt = fetch_manifest(*url, headers, options);
    switch (attempt.kind) {
      case Attempt::Kind::Transport:
        support::log::error(kUpdaterLogTarget, "failed to check for updates: " + attempt.error);
        last_error = attempt.error;
        continue;
      case Attempt::Kind::BadStatus:
        support::log::error(kUpdaterLogTarget, "update endpoint did not respond with a successful status code");
        // A bad status does not set last_error, so the final message is an earlier transport or
        // manifest error, or the default text.
        continue;
      case Attempt::Kind::NoUpdate:
        // A 204 from any endpoint ends the check with no update, even if later endpoints might
        // announce one.
        return std::optional<PendingUpdate>();
      case Attempt::Kind::Fatal:
        return fail(attempt.error);
      case Attempt::Kind::Manifest:
        break;
    }
    auto read = read_release_manifest(attempt.body);
    if (!read) {
      support::log::error(kUpdaterLogTarget, "failed to deserialize update response: " + read.error());
      last_error = read.error();
      continue;
    }
    manifest = std::move(*read);
    raw = std::move(attempt.body);
    break;
  }
  // Reached when every endpoint failed or was skipped.
  if (!manifest) return fail(last_error.value_or("Could not fetch a valid release JSON from the remote"));

  bool due = is_newer_release(build.current_version, manifest->version, settings.allow_downgrades);
  // The artifact is resolved before the version verdict is applied, so a manifest without a
  // matching artifact fails even when it announces no newer release. It gets the caller's target
  // as given, not the defaulted one.
  auto artifact = resolve_update_artifact(*manifest, args.target, build.bundle_kind);
  if (!artifact) return fail(artifact.error());
  if (!due) return std::optional<PendingUpdate>();

  // The request settings travel with the update, so the download reuses the check's headers,
  // timeout and proxy unless the page overrides them.
  PendingUpdate update{
      .current_version = build.current_version.to_string(),
      .version = manifest->version.to_string(),
      .date = manifest->pub_date,
      .notes = manifest->notes,
      .raw_json = std::move(raw),
      .download_url = std::move(artifact->url),
      .signature = std::move(artifact->signature),
      .target = prepared->target,
      .request = std::move(prepared->request),
      .pubkey = settings.pubkey,
      .require_signed_version = settings.require_signed_version,
      .program_file = std::move(prepared->program_file),
  };
  return std::optional<PendingUpdate>(std::move(update));
}

}  // namespace tavro::services::updater
