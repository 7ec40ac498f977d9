// "Create Canvas" in the idea editor: the note becomes a canvas and the page opens it. Creating lasts
// until the canvas is ready (the page's hide-spinner flag) or the conversion failed.
import { showNotice } from '$lib/stores/notice.svelte';

export interface CreateCanvasSteps {
  convert: (id: string) => Promise<unknown>;
  onStart?: () => void;
  onCreated?: () => void;
}

// "convertToSpace failed: Idea not found" reads "Idea not found".
const OPERATION_PREFIX = /^[A-Za-z][A-Za-z0-9 _-]* failed: /;

export function createCanvasFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  return message.replace(OPERATION_PREFIX, '');
}

export class CreateCanvasAction {
  creating = $state(false);

  async run(id: string, steps: CreateCanvasSteps): Promise<void> {
    if (this.creating) return;
    this.creating = true;
    steps.onStart?.();
    try {
      await steps.convert(id);
      steps.onCreated?.();
    } catch (error) {
      console.error('Failed to create Space:', error);
      showNotice('error', createCanvasFailureText(error), 6000);
      this.creating = false;
    }
  }

  /** The page set its hide-spinner flag: the canvas is ready. */
  finished(): void {
    this.creating = false;
  }
}
