/*
 * Turns named commands into calls on the canvas functions by adding table entries, each with a
 * name, the place it runs and a body. A body reads its arguments by key first, and one that can't
 * be read ends it through TRY before the database, the disk or the host is touched. It then makes
 * one call and turns the outcome into JSON: records through to_json, plain values through Json,
 * and work with nothing to return through done, which answers null. Bodies keep nothing between
 * calls and reach the shared database and the host through the CommandContext.
 */
#include "main/bindings/canvas_bindings.h"

#include "canvas/attachment_commands.h"
#include "canvas/clipboard_image.h"
#include "canvas/file_content.h"
#include "canvas/file_metadata.h"
#include "canvas/group_commands.h"
#include "canvas/idea_cards.h"
#include "canvas/idea_commands.h"
#include "canvas/pasted_files.h"
#include "main/app_state.h"
#include "main/bindings/command_results.h"

namespace {

// Entries that create, rewrite or read ideas are tasks. Those that move ideas between groups or
// delete them run on the main thread and hold it until their body returns.
void register_idea_commands(CommandTable& table) {
  table.push_back({"create_idea", CommandMode::task, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto content = TRY(args.text("content"));
    // A failed read of the attachments ends the body before create_idea is called, so no idea is
    // stored without the files sent with it.
    auto uploads = TRY(args.records<AttachmentUpload>("attachments", "struct AttachmentUpload", read_attachment_upload));
    auto group = TRY(args.optional_text("groupId"));
    return to_json(TRY(create_idea(*c.state.db, c.host, content, uploads, group)));
  }});
  table.push_back({"update_idea", CommandMode::task, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    auto content = TRY(args.text("content"));
    return to_json(TRY(update_idea(*c.state.db, id, content)));
  }});
  // A read of every idea with its whole content takes long enough at scale to stall every window.
  table.push_back({"get_all_ideas", CommandMode::task, [](const ArgReader&, CommandContext& c) -> Result<Json> {
    return to_json(TRY(get_all_ideas(*c.state.db)));
  }});
  // The home page's listing, a page at a time after the last card of the page before.
  table.push_back({"list_idea_cards", CommandMode::task, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto limit = TRY(args.count("limit"));
    auto after_created = TRY(args.optional_text("afterCreatedAt"));
    auto after_id = TRY(args.optional_text("afterId"));
    // The cursor is a pair, and half of one gives no position to continue from. With
    // afterCreatedAt alone the test is true != false, so the call fails; with both missing it is
    // false != false, and the listing starts without a cursor.
    if (after_created.has_value() != after_id.has_value()) return fail("afterCreatedAt and afterId go together.");
    std::optional<IdeaCursor> after;
    // The check above guarantees that after_id holds a value whenever after_created does, so both
    // can be dereferenced. Both strings are moved out and not read again.
    if (after_created) after = IdeaCursor{std::move(*after_created), std::move(*after_id)};
    return to_json(TRY(list_idea_cards(*c.state.db, after, limit)));
  }});
  table.push_back({"get_whole_idea", CommandMode::task, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    return to_json(TRY(get_idea(*c.state.db, id)));
  }});
  table.push_back({"update_idea_group", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    // An absent groupId is not an error: the empty optional goes on to update_idea_group as it is.
    auto group = TRY(args.optional_text("groupId"));
    return to_json(TRY(update_idea_group(*c.state.db, id, group)));
  }});
  table.push_back({"update_ideas_group", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto ids = TRY(args.texts("ids"));
    auto group = TRY(args.optional_text("groupId"));
    // One groupId applies to the whole list, which goes down in a single call. The answer is what
    // that call returns, whereas delete_ideas answers null.
    return to_json(TRY(update_ideas_group(*c.state.db, ids, group)));
  }});
  table.push_back({"delete_idea", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    return done(delete_idea(*c.state.db, id));
  }});
  table.push_back({"delete_ideas", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto ids = TRY(args.texts("ids"));
    return done(delete_ideas(*c.state.db, ids));
  }});
}

// The group entries all run on the main thread, each with a single database call.
void register_group_commands(CommandTable& table) {
  table.push_back({"get_all_groups", CommandMode::main_thread, [](const ArgReader&, CommandContext& c) -> Result<Json> {
    return to_json(TRY(get_all_groups(*c.state.db)));
  }});
  table.push_back({"create_group", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto name = TRY(args.name("name"));
    return to_json(TRY(create_group(*c.state.db, name)));
  }});
  table.push_back({"delete_group", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    return done(delete_group(*c.state.db, id));
  }});
  table.push_back({"reorder_groups", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto ids = TRY(args.texts("ids"));
    // The order of the ids is the request itself, so the list is passed on unchanged: nothing here
    // sorts it or drops duplicates.
    return done(reorder_groups(*c.state.db, ids));
  }});
}

void register_attachment_commands(CommandTable& table) {
  table.push_back({"add_attachment", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto idea_id = TRY(args.text("ideaId"));
    auto data = TRY(args.text("data"));
    auto filename = TRY(args.name("filename"));
    auto file_type = TRY(args.name("fileType"));
    // The data goes on as the text it arrived as; this body neither decodes it nor compares it
    // with fileType.
    return to_json(TRY(add_attachment(*c.state.db, idea_id, data, filename, file_type)));
  }});
  table.push_back({"delete_attachment", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto id = TRY(args.text("id"));
    return done(delete_attachment(*c.state.db, id));
  }});
}

// None of these entries uses the database. Those with an unnamed context work only on the path or
// data they are given, and the others need the host. All run on the main thread, so reading or
// writing a large file holds that thread until the body returns.
void register_file_commands(CommandTable& table) {
  table.push_back({"save_pasted_file", CommandMode::main_thread, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto data = TRY(args.text("data"));
    auto filename = TRY(args.name("filename"));
    return Json(TRY(save_pasted_file(data, filename)));
  }});
  table.push_back({"stage_user_file_for_attachment", CommandMode::main_thread,
      [](const ArgReader& args, CommandContext&) -> Result<Json> {
        auto path = TRY(args.path("path"));
        return to_json(TRY(stage_user_file_for_attachment(path)));
      }});
  table.push_back({"delete_pasted_file", CommandMode::main_thread, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto path = TRY(args.path("path"));
    return done(delete_pasted_file(path));
  }});
  table.push_back({"cleanup_paste_temp", CommandMode::main_thread, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto max_age = TRY(args.count("maxAgeSecs"));
    // The value returned by the cleanup becomes the answer, so a caller gets more than the null
    // that delete_pasted_file gives.
    return Json(TRY(cleanup_paste_temp_dir(max_age)));
  }});
  table.push_back({"get_file_metadata", CommandMode::main_thread, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto path = TRY(args.path("path"));
    return to_json(TRY(get_file_metadata(path)));
  }});
  table.push_back({"open_file", CommandMode::main_thread, [](const ArgReader& args, CommandContext& c) -> Result<Json> {
    auto path = TRY(args.path("path"));
    return done(open_file(c.host, path));
  }});
  table.push_back({"read_file_as_base64", CommandMode::main_thread, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto path = TRY(args.path("path"));
    return Json(TRY(read_file_as_base64(path)));
  }});
  table.push_back({"read_text_file", CommandMode::main_thread, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto path = TRY(args.path("path"));
    return Json(TRY(read_text_file(path)));
  }});
  table.push_back({"save_base64_to_path", CommandMode::main_thread, [](const ArgReader& args, CommandContext&) -> Result<Json> {
    auto data = TRY(args.text("data"));
    auto path = TRY(args.path("path"));
    return done(save_base64_to_path(data, path));
  }});
  table.push_back({"copy_image_to_clipboard", CommandMode::main_thread,
      [](const ArgReader& args, CommandContext& c) -> Result<Json> {
        auto path = TRY(args.path("path"));
        return done(copy_image_to_clipboard(c.host, path));
      }});
  // The page's own clipboard read is refused outside a paste event; the canvas's "Paste" reads here.
  table.push_back({"read_clipboard_text", CommandMode::main_thread, [](const ArgReader&, CommandContext& c) -> Result<Json> {
    return Json(TRY(c.host.clipboard_text()));
  }});
}

}  // namespace

// Each helper only appends, so entries already in the table stay as they are.
void register_canvas_commands(CommandTable& table) {
  register_idea_commands(table);
  register_group_commands(table);
  register_attachment_commands(table);
  register_file_commands(table);
}
