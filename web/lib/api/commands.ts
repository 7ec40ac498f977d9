// The shared command functions. Each labels its failures with its own name (see callCommand).
import { listen, type UnlistenFn } from '$lib/bridge';
import { callCommand } from './callCommand';
import type {
  AttachmentUpload,
  ChatMessage,
  FileMetadata,
  Group,
  Idea,
  IdeaCard,
  PrintPreviewInfo,
  StagedUserFile,
  WorkmateChat,
  WorkmateCodexEvent,
  WorkmateCodexToolCall,
  WorkmateCodexTurnInput,
} from './types';

export const getAllIdeas = () => callCommand<Idea[]>('getAllIdeas', 'get_all_ideas');

/** At most `limit` cards, newest first, after the card `after` when given. */
export const listIdeaCards = (limit: number, after?: IdeaCard) =>
  callCommand<IdeaCard[]>('listIdeaCards', 'list_idea_cards', {
    limit,
    afterCreatedAt: after?.created_at ?? null,
    afterId: after?.id ?? null,
  });

export const getWholeIdea = (id: string) => callCommand<Idea>('getWholeIdea', 'get_whole_idea', { id });

export interface CreateIdeaInput {
  content: string;
  attachments?: AttachmentUpload[];
  groupId?: string | null;
}

export const createIdea = ({ content, attachments = [], groupId = null }: CreateIdeaInput) =>
  callCommand<Idea>('createIdea', 'create_idea', { content, attachments, groupId });

export const updateIdea = (id: string, content: string) =>
  callCommand<Idea>('updateIdea', 'update_idea', { id, content });

export const updateIdeaGroup = (id: string, groupId: string | null) =>
  callCommand<Idea>('updateIdeaGroup', 'update_idea_group', { id, groupId });

export const updateIdeasGroup = (ids: string[], groupId: string | null) =>
  callCommand<Idea[]>('updateIdeasGroup', 'update_ideas_group', { ids, groupId });

export const deleteIdea = (id: string) => callCommand<null>('deleteIdea', 'delete_idea', { id });

export const deleteIdeas = (ids: string[]) => callCommand<null>('deleteIdeas', 'delete_ideas', { ids });

export const exportCanvas = (id: string, outputPath: string) =>
  callCommand<null>('exportCanvas', 'export_canvas', { id, outputPath });

export const importCanvas = (inputPath: string, groupId: string | null = null, importId: string | null = null) =>
  callCommand<Idea>('importCanvas', 'import_canvas', { inputPath, groupId, importId });

export const cancelVsqImport = (importId: string) =>
  callCommand<null>('cancelVsqImport', 'cancel_vsq_import', { importId });

export const takePendingVsqPath = () =>
  callCommand<string | null>('takePendingVsqPath', 'take_pending_vsq_path', {});

export const getAllGroups = () => callCommand<Group[]>('getAllGroups', 'get_all_groups');

export const createGroup = (name: string) => callCommand<Group>('createGroup', 'create_group', { name });

export const deleteGroup = (id: string) => callCommand<null>('deleteGroup', 'delete_group', { id });

export const reorderGroups = (ids: string[]) => callCommand<null>('reorderGroups', 'reorder_groups', { ids });

export const getWorkmateChats = (ideaId: string, archived = false) =>
  callCommand<WorkmateChat[]>('getWorkmateChats', 'get_workmate_chats', { ideaId, archived });

export const createWorkmateChat = (ideaId: string, title: string) =>
  callCommand<WorkmateChat>('createWorkmateChat', 'create_workmate_chat', { ideaId, title });

export const updateWorkmateChatTitle = (id: string, title: string) =>
  callCommand<null>('updateWorkmateChatTitle', 'update_workmate_chat_title', { id, title });

export const deleteWorkmateChat = (id: string) =>
  callCommand<null>('deleteWorkmateChat', 'delete_workmate_chat', { id });

export const archiveWorkmateChat = (id: string) =>
  callCommand<null>('archiveWorkmateChat', 'archive_workmate_chat', { id });

export const unarchiveWorkmateChat = (id: string) =>
  callCommand<null>('unarchiveWorkmateChat', 'unarchive_workmate_chat', { id });

export const getWorkmateMessages = (chatId: string) =>
  callCommand<ChatMessage[]>('getWorkmateMessages', 'get_workmate_messages', { chatId });

export const addWorkmateMessage = (chatId: string, role: string, content: string, metadata: string | null = null) =>
  callCommand<ChatMessage>('addWorkmateMessage', 'add_workmate_message', { chatId, role, content, metadata });

export const deleteWorkmateMessagesFrom = (chatId: string, messageId: string) =>
  callCommand<null>('deleteWorkmateMessagesFrom', 'delete_workmate_messages_from', { chatId, messageId });

export const updateWorkmateMessageMetadata = (id: string, metadata: string | null) =>
  callCommand<ChatMessage>('updateWorkmateMessageMetadata', 'update_workmate_message_metadata', { id, metadata });

export const startWorkmateCodexTurn = ({
  chatId,
  input,
  tools,
  model = null,
  reasoningEffort = null,
  serviceTier = null,
}: WorkmateCodexTurnInput) =>
  callCommand<null>('startWorkmateCodexTurn', 'start_workmate_codex_turn', {
    chatId,
    input,
    tools,
    model,
    reasoningEffort,
    serviceTier,
  });

export const interruptWorkmateCodexTurn = (chatId: string) =>
  callCommand<null>('interruptWorkmateCodexTurn', 'interrupt_workmate_codex_turn', { chatId });

export const respondWorkmateCodexToolCall = (chatId: string, requestId: string, content: string, success: boolean) =>
  callCommand<null>('respondWorkmateCodexToolCall', 'respond_workmate_codex_tool_call', {
    chatId,
    requestId,
    content,
    success,
  });

export const deletePastedFile = (path: string) =>
  callCommand<null>('deletePastedFile', 'delete_pasted_file', { path });

export const copyImageToClipboard = (path: string) =>
  callCommand<null>('copyImageToClipboard', 'copy_image_to_clipboard', { path });

export const readClipboardText = () => callCommand<string>('readClipboardText', 'read_clipboard_text');

export const saveBase64ToPath = (data: string, path: string) =>
  callCommand<null>('saveBase64ToPath', 'save_base64_to_path', { data, path });

export const wmReadFile = (path: string) => callCommand<string>('wmReadFile', 'wm_read_file', { path });

export const wmWriteFile = (path: string, contents: string) =>
  callCommand<null>('wmWriteFile', 'wm_write_file', { path, contents });

export const savePastedFile = (data: string, filename: string) =>
  callCommand<string>('savePastedFile', 'save_pasted_file', { data, filename });

export const stageUserFileForAttachment = (path: string) =>
  callCommand<StagedUserFile>('stageUserFileForAttachment', 'stage_user_file_for_attachment', { path });

export const getFileMetadata = (path: string) =>
  callCommand<FileMetadata>('getFileMetadata', 'get_file_metadata', { path });

export const readFileAsBase64 = (path: string) =>
  callCommand<string>('readFileAsBase64', 'read_file_as_base64', { path });

export const webviewPrintToPdf = (label: string) =>
  callCommand<string>('webviewPrintToPdf', 'webview_print_to_pdf', { label });

export const openPrintPreviewWindow = (path: string, title: string) =>
  callCommand<string>('openPrintPreviewWindow', 'open_print_preview_window', { path, title });

export const getPrintPreviewPdf = (token: string) =>
  callCommand<PrintPreviewInfo>('getPrintPreviewPdf', 'get_print_preview_pdf', { token });

export const printPreviewPdf = (token: string) =>
  callCommand<null>('printPreviewPdf', 'print_preview_pdf', { token });

export const closePrintPreview = (token: string) =>
  callCommand<null>('closePrintPreview', 'close_print_preview', { token });

/** Calls back with every new idea; answers, once registered, the function that stops listening. */
export function onIdeaCreated(callback: (idea: Idea) => void): Promise<UnlistenFn> {
  return listen<Idea>('idea_created', (event) => callback(event.payload));
}

/** Calls back with every event of the chats' Codex servers; answers the function that stops listening. */
export function onWorkmateCodexEvent(callback: (event: WorkmateCodexEvent) => void): Promise<UnlistenFn> {
  return listen<WorkmateCodexEvent>('workmate-codex-event', (event) => callback(event.payload));
}

/** Calls back with every tool call a chat's Codex server makes; each is answered once with respondWorkmateCodexToolCall. */
export function onWorkmateCodexToolCall(callback: (call: WorkmateCodexToolCall) => void): Promise<UnlistenFn> {
  return listen<WorkmateCodexToolCall>('workmate-codex-tool-call', (event) => callback(event.payload));
}
