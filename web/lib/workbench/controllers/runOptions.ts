// The models, reasoning efforts and access modes the composer offers, as the native run start accepts them.

export interface ModelOption {
  id: string;
  efforts: readonly string[];
  fallbackEffort: string;
}

const ALL = ['none', 'low', 'medium', 'high', 'xhigh'] as const;
const CODEX = ['low', 'medium', 'high', 'xhigh'] as const;
const OLDER = ['none', 'low', 'medium', 'high'] as const;

export const MODELS: readonly ModelOption[] = [
  { id: 'gpt-5.5', efforts: ALL, fallbackEffort: 'none' },
  { id: 'gpt-5.4', efforts: ALL, fallbackEffort: 'none' },
  { id: 'gpt-5.5-pro', efforts: ALL, fallbackEffort: 'none' },
  { id: 'gpt-5.3-codex', efforts: CODEX, fallbackEffort: 'medium' },
  { id: 'gpt-5.2-codex', efforts: CODEX, fallbackEffort: 'medium' },
  { id: 'gpt-5.1-codex-max', efforts: OLDER, fallbackEffort: 'none' },
  { id: 'gpt-5.1-codex', efforts: OLDER, fallbackEffort: 'none' },
  { id: 'gpt-5.1-codex-mini', efforts: OLDER, fallbackEffort: 'none' },
  { id: 'gpt-5-codex', efforts: ['minimal', 'low', 'medium', 'high'], fallbackEffort: 'minimal' },
];

export const DEFAULT_MODEL = 'gpt-5.5';

export const ACCESS_MODES = [
  { id: 'default', label: 'Default', hint: 'Asks before running anything untrusted' },
  { id: 'balanced', label: 'Balanced', hint: 'Asks when Codex requests approval' },
  { id: 'open', label: 'Open', hint: 'Approves everything without asking' },
] as const;

export const EFFORT_LABELS: Record<string, string> = {
  none: 'None',
  minimal: 'Minimal',
  low: 'Low',
  medium: 'Medium',
  high: 'High',
  xhigh: 'Extra high',
};

export function modelOption(id: string | null): ModelOption {
  return MODELS.find((m) => m.id === id) ?? MODELS[0];
}

/** The efforts the picker offers for a model; a stored effort the model lacks is replaced by its fallback. */
export function effortFor(model: string | null, effort: string | null): string {
  const option = modelOption(model);
  return effort !== null && option.efforts.includes(effort) ? effort : option.fallbackEffort;
}

/** The service tier a send asks for: "fast" only when the response-mode setting says so. */
export const serviceTierFor = (responseMode: string): 'fast' | null => (responseMode === 'fast' ? 'fast' : null);
