// The capture page's state and its open, save and close steps. The page owns the editor element and the
// drawing surface; everything here works through the small interfaces below, so it runs without them.
import type { AttachmentUpload, Attachment, Idea } from '$lib/api/types';
import type { CanvasStroke } from '$lib/ideas/content';
import { StrokeLayer } from '$lib/ideas/strokeLayer.svelte';
import type { AudioRecorder, RecorderPhase, RecorderResult, RecorderState } from '$lib/recording/audioRecorder';
import { buildCaptureContent, fileToUpload } from './captureContent';
import { CLOSE_FADE_MS, expandedSize, type Size } from './captureWindow';

/** The drawing surface's height; its width is the editor area's. */
export const SURFACE_HEIGHT = 10000;

/** A running animation of the page's content; it keeps its end state until cancelled. */
export interface Played {
  finished: Promise<void>;
  cancel(): void;
}

export interface PendingFile {
  file: File | null;
  name: string;
}

export interface CaptureServices<Item extends PendingFile> {
  readGroup(): Promise<string | null>;
  addIdea(content: string, uploads: AttachmentUpload[], groupId: string | null): Promise<Idea>;
  pending: {
    addFiles(files: File[]): unknown;
    clear(): void;
    ensurePreviews(): Promise<Item[]>;
  };
  cachePreviews(saved: Attachment[], items: Item[]): void;
  window: {
    hide(): Promise<unknown>;
    innerSize(): Promise<Size>;
    setSize(width: number, height: number): Promise<unknown>;
    center(): Promise<unknown>;
  };
  /** Animates the page's content with the page's easing; the end state is kept until cancelled. */
  animate(keyframes: Keyframe[], options: KeyframeAnimationOptions): Played;
  makeRecorder(
    onState: (state: RecorderState) => void,
    onComplete: (result: RecorderResult) => void,
  ): AudioRecorder & { phase(): RecorderPhase };
  sleep(ms: number): Promise<void>;
}

/** What the page's editor element offers the controller. */
export interface CaptureEditor {
  cleanedHtml(): string;
  plainText(): string;
  reset(): void;
}

export class CaptureController<Item extends PendingFile = PendingFile> {
  open = $state(true);
  saving = $state(false);
  recording = $state<RecorderState>({ isRecording: false, duration: 0, error: null });
  expanded = $state(false);
  /** The expand or restore animation is running. */
  expanding = $state(false);
  savedSize = $state<Size | null>(null);
  group = $state<string | null>(null);
  preview = $state<Item | null>(null);
  previewOpen = $state(false);

  readonly recorder: AudioRecorder & { phase(): RecorderPhase };
  readonly layer = new StrokeLayer(SURFACE_HEIGHT);
  editor: CaptureEditor | null = null;
  private closing = false;
  private played: Played[] = [];

  constructor(private readonly services: CaptureServices<Item>) {
    this.recorder = services.makeRecorder(
      (state) => {
        this.recording = state;
      },
      ({ file }) => void services.pending.addFiles([file]),
    );
  }

  /** Drawing mode. */
  get drawing(): boolean {
    return this.layer.active;
  }
  set drawing(on: boolean) {
    this.layer.active = on;
  }
  get strokes(): CanvasStroke[] {
    return this.layer.strokes;
  }
  set strokes(strokes: CanvasStroke[]) {
    this.layer.strokes = strokes;
  }
  get color(): string {
    return this.layer.color;
  }
  set color(color: string) {
    this.layer.color = color;
  }
  get brushSize(): number {
    return this.layer.width;
  }
  set brushSize(width: number) {
    this.layer.width = width;
  }
  get eraser(): boolean {
    return this.layer.eraser;
  }
  set eraser(on: boolean) {
    this.layer.eraser = on;
  }

  async refreshGroup(): Promise<void> {
    try {
      this.group = await this.services.readGroup();
    } catch (error) {
      console.error('Failed to sync capture group context:', error);
      this.group = null;
    }
  }

  addFiles(files: File[]): void {
    void this.services.pending.addFiles(files);
  }

  startRecording(): void {
    if (this.drawing || this.saving) return;
    void this.recorder.start();
  }

  async save(): Promise<void> {
    if (this.saving) return;
    this.saving = true;
    try {
      // A voice note still recording belongs to the note: finish it and take it along.
      if (this.recorder.phase() === 'recording') {
        const kept = await this.recorder.stop();
        if (!kept) return; // its error is on show; the note waits for another Enter
      }
      const items = await this.services.pending.ensurePreviews();
      const uploads = await Promise.all(
        items.map((item) => {
          if (!item.file) throw new Error(`Failed to read ${item.name}`);
          return fileToUpload(item.file);
        }),
      );
      const editor = this.editor;
      const content = buildCaptureContent(editor?.cleanedHtml() ?? '', editor?.plainText() ?? '', this.strokes);
      const idea = await this.services.addIdea(content, uploads, this.group);
      if (idea.attachments.length > 0) this.services.cachePreviews(idea.attachments, items);
      editor?.reset();
      this.strokes = [];
      this.services.pending.clear();
      await this.close();
    } catch (error) {
      console.error('Failed to save idea:', error);
    } finally {
      this.saving = false;
    }
  }

  async close(): Promise<void> {
    if (!this.open || this.closing) return;
    this.closing = true;
    try {
      this.open = false;
      this.recorder.cancel();
      await this.services.sleep(CLOSE_FADE_MS);
      if (this.expanded && this.savedSize) {
        await this.services.window.setSize(this.savedSize.width, this.savedSize.height).catch(() => {});
        await this.services.window.center().catch(() => {});
      }
      await this.services.window.hide().catch((error: unknown) => console.error('Failed to hide capture window:', error));
      this.resetAll();
    } finally {
      this.closing = false;
    }
  }

  /** "Fullscreen": remember the size, grow the window by half and centre it, and scale the content in. */
  async expand(): Promise<void> {
    if (this.expanding || this.expanded) return;
    this.expanding = true;
    const window = this.services.window;
    try {
      const size = await window.innerSize();
      this.savedSize = size;
      await this.play([{ opacity: 1 }, { opacity: 0 }], { duration: 80 }).finished;
      const next = expandedSize(size);
      await window.setSize(next.width, next.height);
      await window.center();
      this.expanded = true;
      await Promise.all([
        this.play([{ transform: `scale(${size.width / next.width})` }, { transform: 'scale(1)' }], { duration: 280 }).finished,
        this.play([{ opacity: 0 }, { opacity: 1 }], { duration: 150 }).finished,
      ]);
    } catch (error) {
      console.error('Failed to expand capture window:', error);
    } finally {
      this.settleAnimations();
      this.expanding = false;
    }
  }

  /** "Exit Fullscreen": scale the content down, give the window its remembered size back and centre it. */
  async restore(): Promise<void> {
    const saved = this.savedSize;
    if (!saved) {
      this.expanded = false;
      return;
    }
    if (this.expanding) return;
    this.expanding = true;
    const window = this.services.window;
    try {
      const current = await window.innerSize();
      const shrink = this.play([{ transform: 'scale(1)' }, { transform: `scale(${saved.width / current.width})` }], {
        duration: 280,
      });
      await Promise.all([shrink.finished, this.play([{ opacity: 1 }, { opacity: 0 }], { duration: 80, delay: 200 }).finished]);
      await window.setSize(saved.width, saved.height);
      await window.center();
      this.expanded = false;
      this.savedSize = null;
      // The window has the content's size again: the content drops its shrink while still faded out.
      shrink.cancel();
      await this.play([{ opacity: 0 }, { opacity: 1 }], { duration: 150 }).finished;
    } catch (error) {
      console.error('Failed to restore capture window:', error);
    } finally {
      this.settleAnimations();
      this.expanding = false;
    }
  }

  private play(keyframes: Keyframe[], options: KeyframeAnimationOptions): Played {
    const played = this.services.animate(keyframes, options);
    this.played.push(played);
    return played;
  }

  /** Every animation has ended: none of their end states stays on the content. */
  private settleAnimations(): void {
    for (const played of this.played.splice(0)) played.cancel();
  }

  private resetAll(): void {
    this.editor?.reset();
    this.services.pending.clear();
    this.previewOpen = false;
    this.preview = null;
    this.recording = { isRecording: false, duration: 0, error: null };
    this.expanded = false;
    this.savedSize = null;
    this.settleAnimations();
    this.layer.reset();
  }

  /** Escape: leave drawing mode, else restore the expanded size, else close. */
  escape(): Promise<void> {
    if (this.drawing) {
      this.drawing = false;
      return Promise.resolve();
    }
    if (this.expanded) return this.restore();
    return this.close();
  }

  destroy(): void {
    this.recorder.destroy();
    this.layer.destroy();
  }
}
