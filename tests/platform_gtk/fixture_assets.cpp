/*
 * Holds a tiny front end as string constants and packs it into the asset table the host serves to
 * its web views. The first call to assets() builds the table: each file is compressed, then
 * entries are made that point at the stored keys and bytes, and last the spans over those entries
 * and the hashes. Later calls return the same table.
 */
#include "fixture_assets.h"

#include <brotli/encode.h>

#include <algorithm>
#include <stdexcept>

namespace fixture {
namespace {

constexpr const char* index_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title>
<script type="module" src="/app.js"></script>
<link rel="stylesheet" href="/fonts/google-fonts.css"></head>
<body><p>fixture</p></body></html>
)";

// invoke numbers its calls from 1 and keeps each promise in pending until a reply with that id
// arrives. Each reply is recorded in window.replies before the lookup, so answers to text sent by
// hand through send can be inspected too. fixtureReady is set last, so once it is true the other
// helpers exist.
constexpr const char* app_js = R"JS(
const pending = new Map();
let nextId = 1;
window.replies = [];
window.events = [];
document.addEventListener('elvora:rep', (event) => {
  const reply = JSON.parse(event.detail);
  window.replies.push(reply);
  const waiting = pending.get(reply.id);
  if (!waiting) return;
  pending.delete(reply.id);
  if (reply.ok) waiting.resolve(reply.value); else waiting.reject(reply.error);
});
document.addEventListener('elvora:event', (event) => window.events.push(JSON.parse(event.detail)));
window.send = (text) => document.dispatchEvent(new CustomEvent('elvora:req', {detail: text}));
window.invoke = (cmd, args) => new Promise((resolve, reject) => {
  const id = nextId++;
  pending.set(id, {resolve, reject});
  window.send(JSON.stringify({id, cmd, args: args ?? {}}));
});
// Events reach a document only once it listens for them, as the front end's listen() asks.
window.listen = (event) => window.invoke('plugin:event|listen', {event});
window.attempt = async (cmd, args) => {
  try { return {ok: true, value: await window.invoke(cmd, args)}; } catch (error) { return {ok: false, error}; }
};
window.frameCount = 0;
const tick = () => { window.frameCount++; requestAnimationFrame(tick); };
requestAnimationFrame(tick);
window.fixtureReady = true;
)JS";

constexpr const char* fonts_css = "body { font-family: sans-serif; }\n";

// Keys and compressed bytes own the data; entries and assets only refer to it. A copy would still
// point into the table it was copied from.
struct Table {
  std::vector<std::string> keys;
  std::vector<std::string> compressed;
  std::vector<config::EmbeddedAsset> entries;
  std::vector<std::string_view> hashes;
  std::vector<config::PageScriptHash> page_hashes;
  config::EmbeddedAssets assets;
};

// Fills in place: the views and spans point into the table's own vectors.
void fill(Table& table) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"/app.js", app_js}, {"/fonts/google-fonts.css", fonts_css}, {"/index.html", index_html}};
  std::sort(files.begin(), files.end());
  table.keys.reserve(files.size());
  table.compressed.reserve(files.size());
  for (auto& [key, bytes] : files) {
    table.keys.push_back(key);
    table.compressed.push_back(brotli_compress(bytes));
  }
  // Runs only after both vectors are full. Were they still growing, strings would move, and a view
  // of a short key such as "/app.js", usually stored inside the string object, would dangle.
  for (size_t i = 0; i < files.size(); ++i) table.entries.push_back({table.keys[i], table.compressed[i]});
  table.hashes = {script_hash};
  table.page_hashes = {{"/index.html", inline_hash}};
  table.assets = {table.entries, table.hashes, table.page_hashes};
}

}  // namespace

std::string brotli_compress(const std::string& bytes) {
  // Goes in as the room available and comes out as the bytes written, to which the buffer is then
  // cut.
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

const config::EmbeddedAssets& assets() {
  // Initialised once, on first use, and never deleted, so the returned reference holds until the
  // process ends.
  static const Table* table = [] {
    auto* built = new Table;
    fill(*built);
    return built;
  }();
  return table->assets;
}

}  // namespace fixture
