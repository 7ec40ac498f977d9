// The idea editor's state and steps: entering and leaving edit mode, the lines and their marks, pasted
// and dropped files, the voice note, saving, moving the note and opening its attachments. The component
// holds the elements and the markup; everything here works through them and the services below.
import { tick } from 'svelte';
import type { Attachment, FileMetadata, Idea } from '$lib/api/types';
import {
  attachmentDisplayName,
  attachmentKind,
  guessedMediaType,
  uniqueAttachments,
  viewerMediaType,
} from '$lib/ideas/attachmentKinds';
import { readRawContent, type RawContent } from '$lib/ideas/content';
import { caretToLastLineEnd, editorText, fillEditor, normalizeLines } from '$lib/ideas/editorLines';
import { listenForFileDrops } from '$lib/ideas/fileDrops';
import { FileDragTracker } from '$lib/ideas/noteEditing.svelte';
import { NoteEditorController } from '$lib/ideas/noteEditorController.svelte';
import { editorLineHtml, sanitizeNoteHtml } from '$lib/ideas/noteHtml';
import { clickedLink } from '$lib/ideas/noteRender';
import { noteContentText } from '$lib/ideas/noteSave';
import { storeQueuedFiles } from '$lib/ideas/queuedUploads';
import { StrokeLayer } from '$lib/ideas/strokeLayer.svelte';
import type { AudioRecorder, RecorderPhase, RecorderResult, RecorderState } from '$lib/recording/audioRecorder';
import { AttachmentQueue, type PendingAttachment } from '$lib/stores/attachments.svelte';

/** The drawing surface's height; its width is the text's. */
export const SURFACE_HEIGHT = 3000;

export type SaveDetail = { id: string; content: string };

export interface IdeaEditorServices {
  addAttachment(ideaId: string, data: string, filename: string, fileType: string): Promise<Attachment>;
  getFileMetadata(path: string): Promise<FileMetadata>;
  updateGroup(id: string, groupId: string | null): Promise<unknown>;
  assetUrl(path: string): string;
  openExternal(href: string): Promise<unknown>;
  makeRecorder(
    onState: (state: RecorderState) => void,
    onComplete: (result: RecorderResult) => void,
  ): AudioRecorder & { phase(): RecorderPhase };
}

/** The component's side: its bindable idea and its callbacks, read when they are needed. */
export interface IdeaEditorHost {
  idea: Idea;
  /** Stores the new content; a rejection counts as a failed save and keeps the editor open. */
  readonly onSave?: (detail: SaveDetail) => void | Promise<unknown>;
  readonly onClose?: () => void;
}

export interface EditorElements {
  editor?: HTMLDivElement;
  shell?: HTMLDivElement;
  area?: HTMLDivElement;
}

export type Lightbox = { kind: 'image'; url: string } | { kind: 'drawing' } | null;

export class IdeaEditorController {
  saved = $state.raw<RawContent>({ text: '', strokes: [] });
  editMode = $state(false);
  saving = $state(false);
  lightbox = $state<Lightbox>(null);
  groupMenuOpen = $state(false);
  viewed = $state<PendingAttachment | null>(null);
  recording = $state<RecorderState>({ isRecording: false, duration: 0, error: null });
  /** Files dragged from another program, as the host reports them. */
  hostDragOver = $state(false);

  readonly layer = new StrokeLayer(SURFACE_HEIGHT);
  readonly notes = new NoteEditorController({
    editor: () => this.elements.editor,
    scroller: () => this.elements.shell,
    save: () => void this.save(),
    addFiles: (files) => void this.queue.addFiles(files),
  });
  readonly drag = new FileDragTracker(() => this.editMode);
  readonly recorder: AudioRecorder & { phase(): RecorderPhase };
  /** The files queued in this editor: they live and go with it, saved or not. */
  readonly queue = new AttachmentQueue();
  elements = $state<EditorElements>({});

  private overlayPressed = false;
  private stopDrops: (() => void) | null = null;
  private stopping: Promise<boolean> | null = null;

  constructor(
    private readonly host: IdeaEditorHost,
    private readonly services: IdeaEditorServices,
  ) {
    this.saved = readRawContent(host.idea.content);
    this.recorder = services.makeRecorder(
      (state) => {
        this.recording = { isRecording: state.isRecording, duration: state.duration, error: state.error };
      },
      ({ file }) => void this.queue.addFiles([file]),
    );
  }

  get dragOver(): boolean {
    return this.drag.over || this.hostDragOver;
  }

  /** Starts taking files that the host reports dropped from other programs over the editor area. */
  listenForDrops(): void {
    this.stopDrops = listenForFileDrops({
      isOver: ({ x, y }) => {
        const area = this.elements.area;
        if (!this.editMode || !area) return false;
        const rect = area.getBoundingClientRect();
        return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
      },
      onOver: (over) => (this.hostDragOver = over),
      onFiles: (files) => void this.queue.addFiles(files),
    });
  }

  destroy(): void {
    this.recorder.destroy();
    this.stopDrops?.();
    this.stopDrops = null;
    this.layer.destroy();
    this.queue.clear();
  }

  // Entering and leaving edit mode ---------------------------------------------------------------

  async enterEdit(): Promise<void> {
    this.editMode = true;
    this.layer.forget();
    this.layer.scrollOffset = 0;
    await tick();
    const editor = this.elements.editor;
    if (!editor) return;
    fillEditor(editor, this.saved.text, sanitizeNoteHtml, editorLineHtml);
    this.layer.strokes = this.saved.strokes.map((stroke) => ({ ...stroke, points: [...(stroke.points ?? [])] }));
    caretToLastLineEnd(editor, window.getSelection());
    editor.focus();
    if (this.layer.strokes.length > 0) this.setUpSurface();
  }

  private leaveEdit(): void {
    this.editMode = false;
    this.layer.active = false;
    this.queue.clear();
    this.layer.forget();
    this.drag.reset();
    this.hostDragOver = false;
  }

  /** Leaves editing without saving; a voice note still recording is dropped and the microphone freed. */
  cancel(): void {
    if (this.saving) return;
    this.recorder.cancel();
    this.layer.strokes = this.saved.strokes;
    this.leaveEdit();
  }

  // Lines and marks ------------------------------------------------------------------------------

  refreshMarks(): void {
    this.notes.refreshMarks();
  }

  keydown(event: KeyboardEvent): void {
    if (event.key === 'Escape') {
      event.preventDefault();
      if (this.layer.active) this.layer.active = false;
      else this.cancel();
    } else if (!this.notes.keydown(event)) {
      requestAnimationFrame(() => this.refreshMarks());
    }
  }

  /** Keeps lines well-formed after an edit the browser made on its own. */
  input(): void {
    const editor = this.elements.editor;
    if (editor && editor.children.length === 0) normalizeLines(editor);
  }

  /** A click in the editor area outside the text puts the focus into the text. */
  areaClick(event: MouseEvent): void {
    const { area, shell, editor } = this.elements;
    if (!this.layer.active && (event.target === area || event.target === shell)) editor?.focus();
  }

  drop(event: DragEvent): void {
    const files = this.drag.drop(event);
    if (files.length > 0) void this.queue.addFiles(files);
  }

  // Drawing --------------------------------------------------------------------------------------

  private setUpSurface(): void {
    this.layer.setUp(this.elements.shell?.clientWidth ?? 0);
  }

  toggleDrawing(): void {
    this.layer.toggle(() => this.elements.shell?.clientWidth ?? 0);
  }

  shellScrolled(): void {
    this.layer.scrolledTo(this.elements.shell?.scrollTop ?? 0);
  }

  // The voice note -------------------------------------------------------------------------------

  startRecording(): void {
    void this.recorder.start();
  }

  stopRecording(): void {
    const stopping = this.recorder.stop();
    this.stopping = stopping;
    void stopping.finally(() => {
      if (this.stopping === stopping) this.stopping = null;
    });
  }

  /**
   * A voice note still being made belongs to the note: a recording is stopped and its file queued, one
   * still starting is dropped. Answers false when the recording could not be kept; its error is on show.
   */
  private async finishVoiceNote(): Promise<boolean> {
    const phase = this.recorder.phase();
    if (phase === 'recording') return this.recorder.stop();
    if (phase === 'stopping' && this.stopping) return this.stopping;
    if (phase === 'starting') this.recorder.cancel();
    return true;
  }

  // Saving ---------------------------------------------------------------------------------------

  async save(): Promise<void> {
    const editor = this.elements.editor;
    if (this.saving || !editor) return;
    this.saving = true;
    const id = this.host.idea.id;
    try {
      if (!(await this.finishVoiceNote())) return;
      const text = editorText(editor, sanitizeNoteHtml);
      const content = noteContentText(this.saved, text, this.layer.strokes);
      const queued = await this.queue.ensurePreviews();
      const stored = new Map<string, Attachment>();
      try {
        if (queued.length > 0)
          await storeQueuedFiles(queued, (data, filename, type) => this.services.addAttachment(id, data, filename, type), stored);
      } finally {
        this.keepStoredUploads(stored);
      }
      await this.host.onSave?.({ id, content });
      this.saved = { ...readRawContent(content) };
      this.leaveEdit();
    } catch (error) {
      console.error('Failed to save idea:', error);
    } finally {
      this.saving = false;
    }
  }

  /**
   * Stored files are attachments now, whether the rest of the save succeeds or not: they leave the queue,
   * so a retry never attaches them twice, and join the note's attachments.
   */
  private keepStoredUploads(stored: Map<string, Attachment>): void {
    if (stored.size === 0) return;
    for (const queueId of stored.keys()) this.queue.remove(queueId);
    const idea = this.host.idea;
    this.host.idea = { ...idea, attachments: uniqueAttachments([...(idea.attachments ?? []), ...stored.values()]) };
  }

  // The group, attachments and links -------------------------------------------------------------

  async moveToGroup(groupId: string | null): Promise<void> {
    this.groupMenuOpen = false;
    try {
      await this.services.updateGroup(this.host.idea.id, groupId);
      this.host.idea = { ...this.host.idea, group_id: groupId };
    } catch {
      // The store logged it; the note keeps its group.
    }
  }

  async openAttachment(attachment: Attachment): Promise<void> {
    const kind = attachmentKind(attachment);
    const url = this.services.assetUrl(attachment.file_path);
    if (kind === 'image') {
      this.lightbox = { kind: 'image', url };
      return;
    }
    let size = 0;
    let type = guessedMediaType(kind);
    try {
      const metadata = await this.services.getFileMetadata(attachment.file_path);
      size = metadata.size;
      type = metadata.mediaType;
    } catch (error) {
      console.error('Failed to inspect saved attachment:', error);
    }
    this.viewed = {
      id: attachment.id || attachment.file_path,
      file: null,
      name: attachmentDisplayName(attachment.file_path),
      size,
      type: viewerMediaType(kind, type, attachment.file_path),
      previewURL: null,
      sourceURL: url,
      sourcePath: attachment.file_path,
      previewURLNeedsRevoke: false,
      status: 'done',
      progress: 100,
    };
  }

  /** A click on a link of the shown note opens its address with the system and goes no further. */
  viewClick(event: MouseEvent): void {
    const href = clickedLink(event);
    if (href === null) return;
    event.preventDefault();
    event.stopPropagation();
    this.services.openExternal(href).catch((error: unknown) => console.error('Failed to open link:', error));
  }

  // The overlay closes the editor only when both the press and the release happened on it.
  overlayPointerDown(event: PointerEvent): void {
    this.overlayPressed = event.target === event.currentTarget;
  }

  overlayClick(event: MouseEvent): void {
    const both = this.overlayPressed && event.target === event.currentTarget;
    this.overlayPressed = false;
    if (both) this.host.onClose?.();
  }
}
