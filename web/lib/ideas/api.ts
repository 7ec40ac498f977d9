// The ideas' host commands (attachments, the capture window); a failure rejects with the command's own text.
import { invoke } from '$lib/bridge';
import type { Attachment } from '$lib/api/types';

export const addAttachment = (ideaId: string, data: string, filename: string, fileType: string) =>
  invoke<Attachment>('add_attachment', { ideaId, data, filename, fileType });

export const showCaptureWindow = (groupId: string | null) => invoke<null>('show_capture_window', { groupId });

export const setCaptureGroupContext = (groupId: string | null) =>
  invoke<null>('set_capture_group_context', { groupId });
