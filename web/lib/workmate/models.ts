// The Workmate model catalogue, the attachment kinds each provider reads, and the rules for ids that are
// not in the catalogue.

export type WorkmateProvider = 'openai' | 'anthropic' | 'google' | 'codex';

export interface WorkmateModel {
  id: string;
  provider: WorkmateProvider;
  label: string;
  context: string;
  output: string;
  capability: string;
  maxOutputTokens: number;
  apiId?: string;
}

type Row = [string, WorkmateProvider, string, string, string, string, number, string?];

const ROWS: Row[] = [
  ['gpt-5.5-pro', 'openai', 'ChatGPT 5.5 Pro', '1M context', '128K output', 'Maximum reasoning', 128000],
  ['gpt-5.5', 'openai', 'ChatGPT 5.5', '1M context', '128K output', 'Frontier reasoning', 128000],
  ['gpt-5.4-pro', 'openai', 'ChatGPT 5.4 Pro', '1.05M context', '128K output', 'Maximum reasoning', 128000],
  ['gpt-5.4', 'openai', 'ChatGPT 5.4', '1.05M context', '128K output', 'Extra high reasoning', 128000],
  ['gpt-5.4-mini', 'openai', 'ChatGPT 5.4 Mini', '400K context', '128K output', 'High reasoning · Fast', 128000],
  ['gpt-5.4-nano', 'openai', 'ChatGPT 5.4 Nano', '400K context', '128K output', 'Fast reasoning', 128000],
  ['gpt-5', 'openai', 'ChatGPT 5', '400K context', '128K output', 'Prior flagship reasoning', 128000],
  ['gpt-5-mini', 'openai', 'ChatGPT 5 Mini', '400K context', '128K output', 'Near-frontier · Fast', 128000],
  ['gpt-5-nano', 'openai', 'ChatGPT 5 Nano', '400K context', '128K output', 'Fastest · Cheapest', 128000],
  ['gpt-4.1', 'openai', 'ChatGPT 4.1', '1M context', '32K output', 'Smartest non-reasoning', 32768],
  ['gpt-4o', 'openai', 'ChatGPT 4o', '128K context', '16K output', 'Multimodal · Fast', 16384],
  ['gpt-4o-mini', 'openai', 'ChatGPT 4o Mini', '128K context', '16K output', 'Small · Affordable', 16384],
  ['claude-opus-4-7', 'anthropic', 'Claude Opus 4.7', '1M context', '128K output', 'Adaptive thinking · Flagship', 128000],
  ['claude-sonnet-4-6', 'anthropic', 'Claude Sonnet 4.6', '1M context', '64K output', 'Adaptive thinking · Extended', 64000],
  ['claude-haiku-4-5', 'anthropic', 'Claude Haiku 4.5', '200K context', '64K output', 'Extended thinking · Fastest', 64000],
  ['claude-opus-4-6', 'anthropic', 'Claude Opus 4.6', '1M context', '128K output', 'Extended thinking', 128000],
  ['claude-sonnet-4-5', 'anthropic', 'Claude Sonnet 4.5', '200K context', '64K output', 'Extended thinking', 64000],
  ['claude-opus-4-5', 'anthropic', 'Claude Opus 4.5', '200K context', '64K output', 'Extended thinking', 64000],
  ['claude-opus-4-1', 'anthropic', 'Claude Opus 4.1', '200K context', '32K output', 'Extended thinking', 32000],
  ['gemini-3.1-pro-preview', 'google', 'Gemini 3.1 Pro', '1M context', '65K output', 'High thinking', 65536],
  ['gemini-3-flash-preview', 'google', 'Gemini 3 Flash', '1M context', '65K output', 'Configurable thinking', 65536],
  ['gemini-3.1-flash-lite-preview', 'google', 'Gemini 3.1 Flash-Lite', '1M context', '65K output', 'Fast · Budget', 65536],
  ['gemini-2.5-pro', 'google', 'Gemini 2.5 Pro', '1M context', '65K output', 'Deep reasoning', 65536],
  ['gemini-2.5-flash', 'google', 'Gemini 2.5 Flash', '1M context', '65K output', 'Balanced · Fast', 65536],
  ['gemini-2.5-flash-lite', 'google', 'Gemini 2.5 Flash-Lite', '1M context', '65K output', 'Fastest · Cheapest', 65536],
  ['codex:gpt-5.5', 'codex', 'Codex GPT-5.5', '1M context', '128K output', 'Local Codex default', 128000, 'gpt-5.5'],
  ['codex:gpt-5.4', 'codex', 'Codex GPT-5.4', '1M context', '128K output', 'Local Codex', 128000, 'gpt-5.4'],
  ['codex:gpt-5.4-mini', 'codex', 'Codex GPT-5.4 Mini', '400K context', '128K output', 'Local Codex fast', 128000, 'gpt-5.4-mini'],
  ['codex:gpt-5.3-codex', 'codex', 'Codex GPT-5.3', '400K context', '128K output', 'Coding tuned', 128000, 'gpt-5.3-codex'],
  ['codex:gpt-5.3-codex-spark', 'codex', 'Codex Spark', '400K context', '128K output', 'Fast coding', 128000, 'gpt-5.3-codex-spark'],
  ['codex:gpt-5.2', 'codex', 'Codex GPT-5.2', '400K context', '128K output', 'Local Codex', 128000, 'gpt-5.2'],
];

export const workmateModels: readonly WorkmateModel[] = ROWS.map(
  ([id, provider, label, context, output, capability, maxOutputTokens, apiId]) => ({
    id, provider, label, context, output, capability, maxOutputTokens, ...(apiId ? { apiId } : {}),
  }),
);

export const HIDDEN_MODELS: ReadonlySet<string> = new Set(['gpt-5.5-pro']);
export const PROVIDER_ORDER: readonly WorkmateProvider[] = ['openai', 'anthropic', 'google', 'codex'];
export const DEFAULT_MODEL = 'gpt-5.5';
export const defaultModelByProvider: Readonly<Record<WorkmateProvider, string>> = {
  openai: 'gpt-5.5',
  anthropic: 'claude-opus-4-7',
  google: 'gemini-3.1-pro-preview',
  codex: 'codex:gpt-5.5',
};

const byId = new Map(workmateModels.map((m) => [m.id, m]));

export function findModel(id: string): WorkmateModel | undefined {
  return byId.get(id);
}

/** An id outside the catalogue (only local storage can hold one) counts as an Anthropic model. */
export function providerOf(id: string): WorkmateProvider {
  return byId.get(id)?.provider ?? 'anthropic';
}

export function maxOutputTokensOf(id: string): number {
  return byId.get(id)?.maxOutputTokens ?? 16384;
}

export function codexModelName(id: string): string {
  return byId.get(id)?.apiId ?? id;
}

export function isSelectableModel(id: string): boolean {
  return !HIDDEN_MODELS.has(id);
}

export interface ProviderCapabilities {
  images: boolean;
  pdfs: boolean;
  text: boolean;
  audio: boolean;
  video: boolean;
}

export const providerCapabilities: Readonly<Record<WorkmateProvider, ProviderCapabilities>> = {
  openai: { images: true, pdfs: true, text: true, audio: false, video: false },
  anthropic: { images: true, pdfs: true, text: true, audio: false, video: false },
  google: { images: true, pdfs: true, text: true, audio: true, video: true },
  codex: { images: true, pdfs: false, text: true, audio: false, video: false },
};
const UNKNOWN_MODEL_CAPABILITIES: ProviderCapabilities = { images: false, pdfs: false, text: true, audio: false, video: false };

export function capabilitiesOf(modelId: string): ProviderCapabilities {
  const model = byId.get(modelId);
  return model ? providerCapabilities[model.provider] : UNKNOWN_MODEL_CAPABILITIES;
}

export function providerDisplayName(modelId: string): string {
  const model = byId.get(modelId);
  if (!model) return 'this model';
  return { google: 'Gemini', openai: 'OpenAI', codex: 'Codex', anthropic: 'Claude' }[model.provider];
}

/** A capability flag and the display name of each attachment kind of a stored block or a pending file. */
export type AttachmentKind = 'image' | 'pdf' | 'audio' | 'video' | 'office' | 'archive' | 'text';

export const attachmentKindInfo: Readonly<Record<AttachmentKind, { flag: keyof ProviderCapabilities; displayName: string }>> = {
  image: { flag: 'images', displayName: 'image files' },
  pdf: { flag: 'pdfs', displayName: 'PDF files' },
  text: { flag: 'text', displayName: 'text files' },
  office: { flag: 'text', displayName: 'Office files' },
  archive: { flag: 'text', displayName: 'ZIP files' },
  audio: { flag: 'audio', displayName: 'audio files' },
  video: { flag: 'video', displayName: 'video files' },
};

const BLOCK_KINDS: Record<string, AttachmentKind> = { image: 'image', document: 'pdf', file_text: 'text', audio: 'audio', video: 'video' };

/** The attachment kind of a stored block by its type; other blocks have none and every model reads them. */
export function blockAttachmentKind(type: string): AttachmentKind | null {
  return BLOCK_KINDS[type] ?? null;
}

export function canReadKind(modelId: string, kind: AttachmentKind): boolean {
  return capabilitiesOf(modelId)[attachmentKindInfo[kind].flag];
}
