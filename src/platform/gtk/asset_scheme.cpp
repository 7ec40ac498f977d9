/*
 * Answers asset requests with files from disk, whole or as one byte range. serve_asset_request
 * checks the address, copies the path and the Range header out of the request and hands them to a
 * worker. There answer_asset decides on the path, opens the file and fills an AssetAnswer. The
 * answer is posted back to the main thread, which finishes the request from its stream or its
 * text; the worker only carries the request pointer along.
 */
#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "config/app_config.h"
#include "config/asset_scope.h"
#include "core/task_pool.h"
#include "platform/gtk/byte_range.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/range_stream.h"
#include "platform/gtk/schemes.h"

namespace gtk_host {
namespace {

// What a worker found for one asset request; finished on the main thread.
struct AssetAnswer {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  HeaderList headers;
  // Decides how the request is finished: when set, it is sent with `length` and `text` is ignored.
  GObjectPtr<GInputStream> stream;  // the file, when there is a body to stream
  gint64 length = 0;
  std::string text;  // the body otherwise
};

HeaderList cross_origin_headers() {
  // The app's pages fetch assets from another origin; they need to read these headers.
  return {{"Access-Control-Allow-Origin", std::string(config::app_origin)},
          {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length, Content-Type"},
          {"Accept-Ranges", "bytes"}};
}

AssetAnswer text_answer(int status, std::string text) {
  AssetAnswer answer;
  answer.status = status;
  // Refusals carry these headers too; without them a page of another origin could not read even
  // the status.
  answer.headers = cross_origin_headers();
  answer.text = std::move(text);
  return answer;
}

// By the file name alone: a guess from a name is always "uncertain", yet the name is all a page relies on.
std::string guess_content_type(const std::filesystem::path& path) {
  GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
  GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}

AssetAnswer answer_asset(const std::string& request_path, const std::optional<std::string>& range_header) {
  std::string_view encoded = request_path;
  // Drops only the slash that begins the address's path; an encoded one of an absolute file path
  // stays. "/%2Ftmp%2Fa.png" leaves "%2Ftmp%2Fa.png", which decodes to "/tmp/a.png".
  if (encoded.starts_with('/')) encoded.remove_prefix(1);
  std::filesystem::path file;
  // The decision is made on the decoded path, and what is opened below is the path this call puts
  // in `file`, not the requested text.
  switch (config::decide_asset_path(config::percent_decode(encoded), file)) {
    case config::AssetDecision::forbidden:
      return text_answer(403, "Forbidden");
    case config::AssetDecision::missing:
      return text_answer(404, "Not found");
    case config::AssetDecision::serve:
      break;
  }
  GObjectPtr<GFile> gfile(g_file_new_for_path(file.c_str()));
  GError* error = nullptr;
  GObjectPtr<GFileInputStream> input(g_file_read(gfile.get(), nullptr, &error));
  // A file can pass the decision and still fail to open, for example when it is a directory or was
  // removed in between.
  if (!input) return text_answer(404, take_error_message(error));
  GObjectPtr<GFileInfo> info(
      g_file_input_stream_query_info(input.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr));
  uint64_t size = info ? static_cast<uint64_t>(g_file_info_get_size(info.get())) : 0;

  AssetAnswer answer;
  answer.headers = cross_origin_headers();
  answer.content_type = guess_content_type(file);
  RangeRequest range = parse_range_header(range_header, size);
  switch (range.kind) {
    case RangeKind::unsatisfiable: {
      AssetAnswer refused = text_answer(416, "Range not satisfiable");
      refused.headers.emplace_back("Content-Range", fmt::format("bytes */{}", size));
      return refused;
    }
    case RangeKind::whole:
      answer.stream.reset(G_INPUT_STREAM(input.release()));
      answer.length = static_cast<gint64>(size);
      return answer;
    case RangeKind::partial:
      break;
  }
  // The stream must stand on the first wanted byte before it is wrapped. For bytes 200 to 499 of
  // 1000 it skips 200, the header reads "bytes 200-499/1000" and the length is 300, as both ends
  // count.
  if (!g_seekable_seek(G_SEEKABLE(input.get()), static_cast<goffset>(range.range.first), G_SEEK_SET, nullptr, &error))
    return text_answer(500, take_error_message(error));
  answer.status = 206;
  answer.headers.emplace_back("Content-Range",
                              fmt::format("bytes {}-{}/{}", range.range.first, range.range.last, size));
  // Unlike the whole-file case, `input` keeps its reference and drops it on return, so the range
  // stream must hold one of its own.
  answer.stream.reset(range_stream_new(G_INPUT_STREAM(input.get()), range.range.length()));
  answer.length = static_cast<gint64>(range.range.length());
  return answer;
}

}  // namespace

void serve_asset_request(WebKitURISchemeRequest* request, GtkHost& host) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The closing slash matters: without it, an origin that merely begins with the same text would
  // pass.
  const std::string prefix = std::string(config::asset_origin) + "/";
  if (!uri || !std::string_view(uri).starts_with(prefix)) {
    AssetAnswer refused = text_answer(403, "Forbidden");
    finish_scheme_request(request, refused.status, refused.content_type, refused.headers, refused.text);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> range;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* value = soup_message_headers_get_one(headers, "Range")) range = value;

  // The scope check and the file's opening touch the disk: a worker does them, the main thread answers.
  auto owned = retain(request);
  // The reference taken by retain travels as a bare pointer through both lambdas and is dropped
  // only after the request is finished, so the posted step has to run exactly once.
  blocking_pool().spawn([&host, request = owned.release(), path = std::string(path ? path : ""), range] {
    std::shared_ptr<AssetAnswer> answer;
    // A standard exception becomes a 500 answer, so the request is still finished and released.
    try {
      answer = std::make_shared<AssetAnswer>(answer_asset(path, range));
    } catch (const std::exception& error) {
      answer = std::make_shared<AssetAnswer>(text_answer(500, error.what()));
    }
    host.post_to_main([request, answer] {
      if (answer->stream)
        finish_scheme_request(request, answer->status, answer->content_type, answer->headers, answer->stream.get(),
                              answer->length);
      else
        finish_scheme_request(request, answer->status, answer->content_type, answer->headers,
                              std::move(answer->text));
      g_object_unref(request);
    });
  });
}

}  // namespace gtk_host
