/*
 * Answers requests for front-end pages from the compressed files built into the program.
 * serve_app_path turns the request path into candidate names, looks each up by binary search,
 * decompresses the first hit and labels it with a content type. HTML results also get a policy
 * header that lists their script hashes. Failures are returned as a status 500 page with a
 * plain-text body, not as an error value.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "config/app_config.h"
#include "config/asset_scope.h"

namespace config {
namespace {

// The binary search relies on the assets being sorted by key in plain byte order; an unsorted set
// would make existing files look absent. The returned pointer refers into the caller's set.
const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view key) {
  auto it = std::lower_bound(assets.assets.begin(), assets.assets.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == assets.assets.end() || it->key != key) return nullptr;
  return &*it;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Keys start with "/" and use forward slashes, so "a\b.js" is looked up as "/a/b.js".
std::string key_of(std::string_view name) {
  std::string key = "/";
  for (char c : name) key += c == '\\' ? '/' : c;
  return key;
}

}  // namespace

Result<std::string> detail::brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return fail("Brotli decoder could not be created");
  std::string out;
  size_t available_in = compressed.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  // Starting with this value makes the loop run at least once, even for empty input.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[65536];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is what the decoder left unused, so the difference is the number of bytes it
    // wrote this round.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // All input was offered at once, so a request for more input means truncated data; it ends the
  // loop and fails here like any other decoding error.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail("corrupt Brotli data");
  return out;
}

namespace {

std::string content_type_for(std::string_view key) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},          {".js", "text/javascript"},       {".mjs", "text/javascript"},
      {".css", "text/css"},            {".json", "application/json"},    {".png", "image/png"},
      {".svg", "image/svg+xml"},       {".woff2", "font/woff2"},         {".woff", "font/woff"},
      {".ico", "image/x-icon"},        {".jpg", "image/jpeg"},           {".webp", "image/webp"},
      {".wasm", "application/wasm"},   {".txt", "text/plain"},
  };
  // Suffixes include the dot, so "x.mjs" does not match ".js". The comparison is case-sensitive,
  // and an unlisted ending falls through to the generic binary type.
  for (const Kind& k : kinds)
    if (ends_with(key, k.suffix)) return std::string(k.type);
  return "application/octet-stream";
}

}  // namespace

// A request for "/notes/" tries "/notes", "/notes.html", "/notes/index.html" and finally
// "/index.html". That last fallback is served with status 200, so a route known only to the front
// end still loads the application page. Status 500 for a missing asset thus means that the index
// page itself is absent.
ServedAsset serve_app_path(const EmbeddedAssets& assets, std::string_view request_path) {
  std::string_view path = request_path;
  // One trailing slash is cut before decoding, so an escaped "%2F" at the end is not affected. The
  // path "/" becomes empty and selects index.html.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string name = decoded.empty() ? "index.html" : (decoded.front() == '/' ? decoded.substr(1) : decoded);
  const EmbeddedAsset* found = nullptr;
  for (const std::string& candidate : {name, name + ".html", name + "/index.html", std::string("index.html")}) {
    if ((found = find_asset(assets, key_of(candidate)))) break;
  }
  ServedAsset served;
  if (!found) {
    served.status = 500;
    served.content_type = "text/plain";
    served.body = "Asset not found: index.html";
    return served;
  }
  served.key = std::string(found->key);
  served.content_type = content_type_for(served.key);
  auto body = detail::brotli_decompress(found->brotli);
  if (!body) {
    served.status = 500;
    served.content_type = "text/plain";
    served.body = "Failed to decompress asset " + served.key + ": " + body.error();
    return served;
  }
  served.body = std::move(*body);
  if (ends_with(served.key, ".html")) {
    // The hashes shared by every page come first, then those recorded for this page's key; without
    // its hash an inline script would not be admitted by the policy.
    std::vector<std::string> hashes(assets.script_hashes.begin(), assets.script_hashes.end());
    for (const PageScriptHash& page : assets.page_hashes)
      if (page.page == served.key) hashes.emplace_back(page.hash);
    served.csp = csp_header(hashes);
  }
  return served;
}

}  // namespace config
