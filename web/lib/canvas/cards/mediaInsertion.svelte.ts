// Placing files as media cards: chosen files, pasted pictures and existing attachments, and deleting an
// attachment with every card that shows it. The native calls, pictures and placement come in as services.
import type { Attachment } from '$lib/api/types';
import { uploadFileType } from '$lib/ideas/fileTypes';
import { defaultCardSize, mediaKind, type CardSize } from './fileKinds';
import { buildMediaCard, cardsOfAttachment, type CardPictures } from './mediaCards';
import { namedPastedImage } from './pastedImages';
import { PREVIEW_CHARACTERS } from './textPreview';

export const MEDIA_ACCEPT = 'image/*,video/*,audio/*,application/pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.txt';

export interface MediaInsertionServices {
  ideaId(): string;
  addAttachment(args: { ideaId: string; data: string; filename: string; fileType: string }): Promise<Attachment>;
  deleteAttachment(id: string): Promise<void>;
  readTextFile(path: string): Promise<string>;
  /** The first page of a PDF as a picture address, or null when it cannot be rendered. */
  pdfThumbnail(path: string): Promise<string | null>;
  /** The preview picture address of a text. */
  textPreview(text: string): string | null;
  readDataUrl(file: File): Promise<string>;
  /** The top-left corner of a new card: the insertion point (then forgotten) or centred in the view. */
  placement(size: CardSize): { left: number; top: number };
  surface(): HTMLElement | null;
  newId(): string;
  takeSnapshot(): void;
  markChanged(): void;
  /** Binds a card's behaviour and records its initial state once it is on the surface. */
  bindCard(card: HTMLElement): void;
  deselect(card: HTMLElement): void;
  closePanels(): void;
  notice(text: string, kind: 'error', durationMs: number): void;
}

export function readFileAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('Failed to read file'));
    reader.readAsDataURL(file);
  });
}

export class MediaInsertion {
  tab = $state<'new' | 'existing'>('new');
  attachments = $state<Attachment[]>([]);

  constructor(private readonly services: MediaInsertionServices) {}

  setAttachments(list: readonly Attachment[]): void {
    this.attachments = [...list];
  }

  /** "Choose Files": each file in order becomes a card; then the insert panels close. */
  async insertFiles(files: readonly File[]): Promise<void> {
    for (const file of files) await this.insertFile(file);
    this.services.closePanels();
  }

  /** The first picture of a paste as a card; false when the paste holds none. */
  async insertPasted(files: readonly File[], { unnamed = false, now = new Date() } = {}): Promise<boolean> {
    const picture = namedPastedImage(files, { unnamed, now });
    if (!picture) return false;
    await this.insertFile(picture);
    return true;
  }

  async insertFile(file: File): Promise<void> {
    try {
      const attachment = await this.attach(file);
      await this.insertCard(attachment);
    } catch (error) {
      console.error('Failed to insert media:', error);
    }
  }

  /** "Add attachments": the files join the idea without cards. */
  async attachOnly(files: readonly File[]): Promise<void> {
    for (const file of files) {
      try {
        await this.attach(file);
      } catch (error) {
        console.error('Failed to add attachment:', error);
      }
    }
  }

  /** An entry of "Existing": a card for it, the panels closed. */
  async insertExisting(attachment: Attachment): Promise<void> {
    await this.insertCard(attachment);
    this.services.closePanels();
  }

  async insertCard(attachment: Attachment): Promise<HTMLElement | null> {
    const surface = this.services.surface();
    if (!surface) return null;
    this.services.takeSnapshot();
    const pictures = await this.pictures(attachment);
    const position = this.services.placement(defaultCardSize(mediaKind(attachment.file_type, attachment.file_path)));
    const card = buildMediaCard(surface.ownerDocument, attachment, pictures, { id: this.services.newId(), ...position });
    surface.append(card);
    this.services.bindCard(card);
    this.services.markChanged();
    return card;
  }

  async deleteAttachment(attachment: Attachment): Promise<void> {
    try {
      await this.services.deleteAttachment(attachment.id);
    } catch (error) {
      console.error('Failed to delete attachment:', error);
      this.services.notice('Failed to delete attachment.', 'error', 5000);
      return;
    }
    this.services.takeSnapshot();
    const surface = this.services.surface();
    for (const card of surface ? cardsOfAttachment(surface, attachment.id) : []) {
      this.services.deselect(card);
      card.remove();
    }
    this.attachments = this.attachments.filter((entry) => entry.id !== attachment.id);
    this.services.markChanged();
  }

  private async attach(file: File): Promise<Attachment> {
    const data = await this.services.readDataUrl(file);
    const attachment = await this.services.addAttachment({
      ideaId: this.services.ideaId(),
      data,
      filename: file.name,
      fileType: uploadFileType(file.type),
    });
    this.attachments = [...this.attachments, attachment];
    return attachment;
  }

  private async pictures(attachment: Attachment): Promise<CardPictures> {
    const kind = mediaKind(attachment.file_type, attachment.file_path);
    if (kind === 'pdf') {
      try {
        return { pdfThumbnail: await this.services.pdfThumbnail(attachment.file_path) };
      } catch (error) {
        console.error('Failed to generate PDF thumbnail:', error);
        return {};
      }
    }
    if (kind !== 'text') return {};
    try {
      const text = (await this.services.readTextFile(attachment.file_path)).slice(0, PREVIEW_CHARACTERS);
      return { textPreview: this.services.textPreview(text) };
    } catch (error) {
      console.error('Failed to read text file:', error);
      return {};
    }
  }
}
