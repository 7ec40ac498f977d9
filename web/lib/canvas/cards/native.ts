// The host commands of media cards. Thin wrappers: failures reach the caller as the host gave them.
import { invoke } from '$lib/bridge';

export const deleteAttachment = (id: string) => invoke<null>('delete_attachment', { id });

export const readTextFile = (path: string) => invoke<string>('read_text_file', { path });

export const openFile = (path: string) => invoke<null>('open_file', { path });
