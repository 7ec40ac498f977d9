// Records as the native side sends them (snake_case keys mirror database columns).

export interface Attachment {
  id: string;
  file_path: string;
  file_type: string;
  created_at: string;
}

export interface Idea {
  id: string;
  content: string;
  group_id: string | null;
  created_at: string;
  updated_at: string;
  attachments: Attachment[];
}

export interface Group {
  id: string;
  name: string;
  order_index: number;
}

export interface AttachmentUpload {
  filename: string;
  mimeType: string;
  data: string;
}

export interface WorkmateChat {
  id: string;
  idea_id: string;
  title: string;
  created_at: string;
  updated_at: string;
  archived: boolean;
}

export interface ChatMessage {
  id: string;
  chat_id: string;
  role: string;
  content: string;
  metadata: string | null;
  created_at: string;
}

export interface StagedUserFile {
  path: string;
  name: string;
}

export interface FileMetadata {
  name: string;
  size: number;
  mediaType: string;
}

export interface PrintPreviewInfo {
  token: string;
  path: string | null;
  title: string;
  error: string | null;
}
