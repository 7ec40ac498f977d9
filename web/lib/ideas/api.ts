// The ideas' host commands (attachments, files, the capture window); a failure rejects with the command's own text.
import { invoke } from '$lib/bridge';
import type { Attachment, FileMetadata, StagedUserFile } from '$lib/api/types';

export const addAttachment = (ideaId: string, data: string, filename: string, fileType: string) =>
  invoke<Attachment>('add_attachment', { ideaId, data, filename, fileType });

export const getFileMetadata = (path: string) => invoke<FileMetadata>('get_file_metadata', { path });

export const readFileAsBase64 = (path: string) => invoke<string>('read_file_as_base64', { path });

export const stageUserFile = (path: string) => invoke<StagedUserFile>('stage_user_file_for_attachment', { path });

export const showCaptureWindow = (groupId: string | null) => invoke<null>('show_capture_window', { groupId });

export const setCaptureGroupContext = (groupId: string | null) =>
  invoke<null>('set_capture_group_context', { groupId });
