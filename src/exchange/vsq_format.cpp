/*
 * Builds the JSON values that export and import share, so that plain text takes the same object
 * form on both sides.
 */
#include "exchange/vsq_format.h"

Json wrap_plain_content(std::string_view stored) {
  Json content = Json::object();
  content["text"] = std::string(stored);
  return content;
}

Json empty_idea_content() { return wrap_plain_content(""); }

namespace {

// The content's "spaceName" when it is a string, else "Canvas".
std::string canvas_name(const Json& content) {
  if (content.is_object()) {
    auto it = content.find("spaceName");
    if (it != content.end() && it->is_string()) return it->get<std::string>();
  }
  return "Canvas";
}

}  // namespace

Json build_manifest(const Json& content, const std::string& created_at) {
  Json manifest = Json::object();
  manifest["canvasName"] = canvas_name(content);
  manifest["createdAt"] = created_at;
  // The import compares this value exactly and refuses an archive whose manifest holds anything
  // else.
  manifest["format"] = "vsq";
  manifest["version"] = 1;
  return manifest;
}
