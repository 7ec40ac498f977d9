// How the home page opens a canvas: the editor module is loaded once, the canvas is mounted invisibly,
// and shown two frames after it reports "ready". An open token makes an open that was overtaken by
// another open, a close or a delete give up.
import type { Component } from 'svelte';
import type { Idea } from '$lib/api/types';
import { captureAnalyticsEvent } from '$lib/diagnostics/analytics';

export type CanvasComponent = Component<any>;

export interface OpeningOptions {
  /** Loads the editor module (a dynamic import). */
  load: () => Promise<CanvasComponent>;
  /** Asks before an imported canvas opens the first time; true to go on. */
  confirmPendingImport?: (idea: Idea) => Promise<boolean>;
  isPendingImport?: (idea: Idea) => boolean;
  requestFrame?: (fn: () => void) => number;
  cancelFrame?: (id: number) => void;
}

export class CanvasOpening {
  /** The idea open over the page: in the note editor, or as the shown canvas. */
  openIdea = $state<Idea | null>(null);
  /** The idea whose canvas is mounting or shown. */
  canvasIdea = $state<Idea | null>(null);
  // The record `canvasIdea` was made from: the state holds a reactive stand-in, never that object.
  private canvasRecord: Idea | null = null;
  mounting = $state(false);
  shown = $state(false);
  hideCreateSpinner = $state(false);
  component = $state<CanvasComponent | null>(null);
  /** The open idea came to the note editor (a note, or one that Create Canvas is turning into a canvas). */
  private noteOpen = $state(false);
  /** The mounting canvas reported "ready": it is on screen and takes input from now on. */
  private canvasReady = $state(false);

  private token = 0;
  private loading: Promise<CanvasComponent> | null = null;
  private reportOpened = false;
  private frames: number[] = [];
  private readonly options: Required<OpeningOptions>;

  constructor(options: OpeningOptions) {
    this.options = {
      confirmPendingImport: async () => true,
      isPendingImport: () => false,
      requestFrame: (fn) => requestAnimationFrame(fn),
      cancelFrame: (id) => cancelAnimationFrame(id),
      ...options,
    };
  }

  /** The note editor shows the open idea; it goes the moment a canvas mounting over it is ready. */
  get editorShown(): boolean {
    return this.openIdea !== null && this.noteOpen && !this.shown && !this.canvasReady;
  }

  /** A new open, close or delete: everything earlier gives up. */
  bump(): number {
    this.token += 1;
    return this.token;
  }

  /** One load at a time; later requests wait for it. */
  loadModule(): Promise<CanvasComponent> {
    if (this.component) return Promise.resolve(this.component);
    if (!this.loading) {
      this.loading = this.options.load().then(
        (component) => {
          this.component = component;
          return component;
        },
        (error: unknown) => {
          this.loading = null;
          throw error;
        },
      );
    }
    return this.loading;
  }

  /** Mounts the canvas of an idea; `created` when the open comes from "Create Canvas". */
  async open(idea: Idea, { created = false, token = this.bump() } = {}): Promise<boolean> {
    await this.loadModule();
    if (token !== this.token) return false;
    if (this.options.isPendingImport(idea)) {
      const accepted = await this.options.confirmPendingImport(idea).catch(() => false);
      if (!accepted || token !== this.token) return false;
    }
    this.cancelFrames();
    this.canvasIdea = this.canvasRecord = idea;
    this.canvasReady = false;
    this.mounting = true;
    this.hideCreateSpinner = false;
    this.shown = false;
    this.reportOpened = created;
    return true;
  }

  /** The canvas reported "ready": shown two frames later if it is still the one mounting. */
  ready(ideaId: string, onShown: (idea: Idea) => void): void {
    if (!this.mounting || this.canvasIdea?.id !== ideaId) return;
    this.hideCreateSpinner = true;
    this.canvasReady = true;
    this.frames.push(
      this.options.requestFrame(() => {
        this.frames.push(
          this.options.requestFrame(() => {
            if (!this.mounting || this.canvasIdea?.id !== ideaId) return;
            this.shown = true;
            this.noteOpen = false;
            this.mounting = false;
            this.hideCreateSpinner = false;
            onShown(this.canvasIdea);
            if (this.reportOpened) {
              this.reportOpened = false;
              void captureAnalyticsEvent('canvas_opened');
            }
          }),
        );
      }),
    );
  }

  /** Opens an idea over the page: a canvas mounts, a note goes to the editor. */
  openOver(idea: Idea, isCanvas: boolean): void {
    if (isCanvas) {
      this.report(this.open(idea, { token: this.bump() }));
      return;
    }
    this.bump();
    this.drop();
    this.openIdea = idea;
    this.noteOpen = true;
  }

  /**
   * Opens an idea over the page once `read` has read it whole; an open, close or delete meanwhile wins.
   * A failed read opens nothing (the reader reports it).
   */
  async openRead(read: () => Promise<Idea | undefined>, isCanvas: (idea: Idea) => boolean): Promise<void> {
    const token = this.bump();
    let idea: Idea | undefined;
    try {
      idea = await read();
    } catch {
      return;
    }
    if (!idea || token !== this.token) return;
    if (isCanvas(idea)) {
      this.report(this.open(idea, { token }));
      return;
    }
    this.drop();
    this.openIdea = idea;
    this.noteOpen = true;
  }

  /** Closes whatever is open over the page. */
  close(): void {
    this.bump();
    this.drop();
    this.openIdea = null;
    this.noteOpen = false;
  }

  /** The editor's note became a canvas (`fresh` is its stored record): the canvas opens over the editor. */
  openCreated(fresh: Idea | undefined): void {
    const token = this.bump();
    if (!fresh) return;
    this.openIdea = fresh;
    this.report(this.open(fresh, { created: true, token }));
  }

  /** The canvas closed itself: a shown one closes the page's idea, a mounting one only goes away. */
  canvasClosed(): void {
    if (this.shown) this.close();
    else this.drop();
  }

  /** An idea was deleted: earlier opens give up, and it closes if it was open. */
  removed(id: string): void {
    this.bump();
    if (this.openIdea?.id === id || this.canvasIdea?.id === id) {
      this.openIdea = null;
      this.noteOpen = false;
      this.drop();
    }
  }

  /** The canvas reported "ready": once shown it is the page's open idea. */
  readyOver(ideaId: string): void {
    this.ready(ideaId, (idea) => (this.openIdea = idea));
  }

  private report(opening: Promise<boolean>): void {
    opening.catch((error: unknown) => console.error('Failed to open canvas:', error));
  }

  /** Drops the canvas and its flags. */
  drop(): void {
    this.cancelFrames();
    this.canvasIdea = this.canvasRecord = null;
    this.canvasReady = false;
    this.mounting = false;
    this.shown = false;
    this.hideCreateSpinner = false;
    this.reportOpened = false;
  }

  /** Keeps the shown canvas's idea in step with the ideas list (the stored record after a save). */
  refresh(idea: Idea): void {
    if (this.canvasIdea?.id === idea.id && this.canvasRecord !== idea) this.canvasIdea = this.canvasRecord = idea;
  }

  private cancelFrames(): void {
    this.frames.forEach((id) => this.options.cancelFrame(id));
    this.frames = [];
  }
}
