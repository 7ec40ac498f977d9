// The composer's draft and picked files of each Workbench, kept for the program's run: a panel that goes
// with its canvas (closed with Escape or its button) finds them again when it is opened.
export interface KeptDraft {
  draft: string;
  attachments: string[];
}

const kept = new Map<string, KeptDraft>();

export function keptDraft(workbenchId: string): KeptDraft | null {
  return kept.get(workbenchId) ?? null;
}

/** Keeps the draft; an empty draft without files keeps nothing. */
export function keepDraft(workbenchId: string, draft: KeptDraft): void {
  if (draft.draft === '' && draft.attachments.length === 0) kept.delete(workbenchId);
  else kept.set(workbenchId, { draft: draft.draft, attachments: [...draft.attachments] });
}
