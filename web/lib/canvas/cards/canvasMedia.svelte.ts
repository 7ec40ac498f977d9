// The media of an open canvas: the media-insert panel's insertion with the host's commands, the card
// binders with this canvas's services, pasted pictures and the document viewer. Video and audio play from
// the stored files' bytes (the web view plays nothing from the asset scheme); the PDF viewer shows a data:
// address (a PDF in a blob: frame stays empty).
import type { Attachment } from '$lib/api/types';
import { assetUrl } from '$lib/bridge';
import { readFileAsBase64 } from '$lib/api/commands';
import { addAttachment } from '$lib/ideas/api';
import { carriesNothing, eventImageFiles, readClipboardImages } from '$lib/ideas/clipboardImages';
import { base64ToBlob, openExternal } from '$lib/ideas/media';
import { deleteAttachment, openFile, readTextFile } from '../api';
import type { CanvasEditor } from '../canvasEditor.svelte';
import { registerStructureKind } from '../kindHooks';
import type { Point } from '../viewport';
import { registerCardBinders } from './cardBinders';
import { pdfThumbnail, textPreviewPicture } from './cardPictures';
import { applyCardScale } from './cardScale';
import { openDocument, type ViewerRequest } from './documentViewer';
import { fileExtension } from './fileKinds';
import { MediaInsertion, readFileAsDataUrl } from './mediaInsertion.svelte';
import './cards.css';

/** What the document viewer shows: a PDF by its data: address, or a text (null when it could not be read). */
export type DocumentView = { kind: 'pdf'; name: string; source: string } | { kind: 'text'; name: string; text: string | null };

export interface CanvasMediaHost {
  ideaId: string;
  attachments(): readonly Attachment[];
  attachmentsChanged(list: Attachment[]): void;
  surface(): HTMLElement | null;
  takeSnapshot(): void;
  markChanged(): void;
  /** Brings a new card up to date: its binders and its recorded initial state. */
  bindElement(element: HTMLElement): void;
  /** The insertion point, forgotten once taken. */
  takeInsertionPoint(): Point | null;
  centre(): Point;
  closeInsertPanels(): void;
  showNotice(kind: string, text: string, durationMs: number): void;
  remoteAllowed(): boolean;
  deselect(card: HTMLElement): void;
  /** Pastes are not taken in free view. */
  freeView?(): boolean;
}

const PLAYABLE_TYPES: Record<string, string> = {
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  mkv: 'video/x-matroska',
  avi: 'video/x-msvideo',
  wav: 'audio/wav',
  mp3: 'audio/mpeg',
  ogg: 'audio/ogg',
  m4a: 'audio/mp4',
  flac: 'audio/flac',
  aac: 'audio/aac',
};

export class CanvasMedia {
  readonly insertion: MediaInsertion;
  viewer = $state.raw<DocumentView | null>(null);

  private readonly playables = new Map<string, Promise<Blob>>();
  private readonly cleanups: (() => void)[] = [];

  constructor(private readonly host: CanvasMediaHost) {
    this.insertion = new MediaInsertion({
      ideaId: () => host.ideaId,
      addAttachment: ({ ideaId, data, filename, fileType }) => addAttachment(ideaId, data, filename, fileType),
      deleteAttachment: async (id) => {
        await deleteAttachment(id);
      },
      readTextFile,
      pdfThumbnail: (path) => pdfThumbnail(path, readFileAsBase64),
      textPreview: (text) => textPreviewPicture(text),
      readDataUrl: readFileAsDataUrl,
      placement: (size) => {
        const point = host.takeInsertionPoint();
        if (point) return { left: Math.round(point.x), top: Math.round(point.y) };
        const centre = host.centre();
        return { left: Math.round(centre.x - size.width / 2), top: Math.round(centre.y - size.height / 2) };
      },
      surface: () => host.surface(),
      newId: () => crypto.randomUUID(),
      takeSnapshot: () => host.takeSnapshot(),
      markChanged: () => host.markChanged(),
      bindCard: (card) => host.bindElement(card),
      deselect: (card) => host.deselect(card),
      closePanels: () => host.closeInsertPanels(),
      notice: (text, kind, durationMs) => host.showNotice(kind, text, durationMs),
    });
    this.insertion.setAttachments(host.attachments());
  }

  /** Registers the card behaviour; call before the document loads, so stored cards are initialised. */
  register(): void {
    this.cleanups.push(
      registerCardBinders({
        assetUrl,
        audioSource: (path) => this.playable(path),
        videoSource: (path) => this.playable(path),
        remoteAllowed: () => this.host.remoteAllowed(),
        openExternal: (address) => void openExternal(address).catch((error) => console.error('Failed to open link:', error)),
        openViewer: (request) => void this.openViewer(request),
      }),
      registerStructureKind('media', {
        afterResize: (card) => {
          if (card.querySelector(':scope > .structure-content-card')) applyCardScale(card);
        },
      }),
    );
  }

  /** Listens for pasted pictures on the surface. */
  mount(surface: HTMLElement): void {
    const onPaste = (event: Event) => this.onPaste(event as ClipboardEvent);
    surface.addEventListener('paste', onPaste);
    this.cleanups.push(() => surface.removeEventListener('paste', onPaste));
  }

  // The panel's actions, keeping the idea's list in step ---------------------------------------------

  chooseFiles = async (files: File[]) => {
    await this.insertion.insertFiles(files);
    this.syncAttachments();
  };

  addAttachments = async (files: File[]) => {
    await this.insertion.attachOnly(files);
    this.syncAttachments();
  };

  insertExisting = async (attachment: Attachment) => {
    await this.insertion.insertExisting(attachment);
  };

  removeAttachment = async (attachment: Attachment) => {
    await this.insertion.deleteAttachment(attachment);
    this.syncAttachments();
  };

  private syncAttachments(): void {
    this.host.attachmentsChanged([...this.insertion.attachments]);
  }

  // Pasting ----------------------------------------------------------------------------------------

  private onPaste(event: ClipboardEvent): void {
    if (this.host.freeView?.()) return;
    const data = event.clipboardData;
    const images = data ? eventImageFiles(data) : [];
    if (images.length > 0) {
      event.preventDefault();
      void this.pasteImages(images, false);
      return;
    }
    // WebKitGTK hands a paste of a picture over without it: the clipboard is read again for pictures.
    if (data && !carriesNothing(data)) return;
    event.preventDefault();
    readClipboardImages().then(
      (files) => this.pasteImages(files, true),
      (error: unknown) => console.error('Failed to read pasted images:', error),
    );
  }

  private async pasteImages(files: File[], unnamed: boolean): Promise<void> {
    if (await this.insertion.insertPasted(files, { unnamed })) this.syncAttachments();
  }

  // The document viewer ----------------------------------------------------------------------------

  async openViewer(request: ViewerRequest): Promise<void> {
    if (request.kind === 'open') {
      await openDocument(request.path, { openFile: async (path) => void (await openFile(path)) });
      return;
    }
    if (request.kind === 'pdf') {
      try {
        this.viewer = { kind: 'pdf', name: request.name, source: `data:application/pdf;base64,${await readFileAsBase64(request.path)}` };
      } catch (error) {
        console.error('Failed to open document:', error);
      }
      return;
    }
    let text: string | null = null;
    try {
      text = await readTextFile(request.path);
    } catch (error) {
      console.error('Failed to read full text file:', error);
    }
    this.viewer = { kind: 'text', name: request.name, text };
  }

  closeViewer = () => {
    this.viewer = null;
  };

  // Sources and teardown ---------------------------------------------------------------------------

  /** The bytes of a stored video or audio file, read once per canvas. */
  private playable(path: string): Promise<Blob> {
    let source = this.playables.get(path);
    if (!source) {
      const type = PLAYABLE_TYPES[fileExtension(path)] ?? '';
      source = readFileAsBase64(path).then((base64) => base64ToBlob(base64, type));
      source.catch(() => this.playables.delete(path));
      this.playables.set(path, source);
    }
    return source;
  }

  destroy(): void {
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.playables.clear();
  }
}

/** The media of an open canvas editor; `deselect` drops a card from the selection before it goes. */
export function canvasMediaOf(
  editor: CanvasEditor,
  idea: { attachments(): readonly Attachment[]; setAttachments(list: Attachment[]): void },
  deselect: (card: HTMLElement) => void,
): CanvasMedia {
  return new CanvasMedia({
    ideaId: editor.ideaId,
    attachments: idea.attachments,
    attachmentsChanged: idea.setAttachments,
    surface: () => editor.surface,
    takeSnapshot: () => editor.takeSnapshot(),
    markChanged: () => editor.markChanged(),
    bindElement: (element) => editor.bindElement(element),
    takeInsertionPoint: () => editor.takeInsertionPoint(),
    centre: () => editor.viewControl.centre(),
    closeInsertPanels: () => editor.closeInsertPanels(),
    showNotice: (kind, text, durationMs) => editor.showNotice(kind, text, durationMs),
    // The open that blocked remote images (the canvas is trusted only once it has loaded) binds no remote
    // frame or thumbnail either.
    remoteAllowed: () => editor.remoteImagesTrusted !== false && !editor.remoteBlocked,
    deselect,
  });
}
