// The checks each canvas bus command makes before it is posted. A refused command never reaches the
// canvas: its result names the verb in brackets and the first failed check.
import { STRUCTURE_TYPES } from './toolCatalogue';
import type { CommandResult } from '$lib/canvas/commandBus.svelte';

type Params = Record<string, unknown>;
type Check = (p: Params) => string | null;

const isText = (v: unknown): v is string => typeof v === 'string' && v.length > 0;
const isFinite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const text = (key: string): Check => (p) => (isText(p[key]) ? null : `'${key}' must be a non-empty string`);
const number = (key: string): Check => (p) => (isFinite(p[key]) ? null : `'${key}' must be a finite number`);
const texts = (key: string, least: number): Check => (p) => {
  const v = p[key];
  return Array.isArray(v) && v.length >= least && v.every(isText) ? null : `'${key}' must be a string array with at least ${least} element(s)`;
};
const optionalText = (key: string): Check => (p) => (p[key] === undefined ? null : text(key)(p));

const BORDER_STYLES = ['solid', 'dashed', 'dotted', 'none'];
const zoneStyle = (props: Params): string | null => {
  if (props.borderStyle !== undefined && !BORDER_STYLES.includes(props.borderStyle as string)) return `Invalid borderStyle '${String(props.borderStyle)}'`;
  if (props.opacity !== undefined && !(isFinite(props.opacity) && props.opacity >= 0 && props.opacity <= 1)) return "'opacity' must be a number between 0 and 1";
  return null;
};

const textEdit: Check[] = [
  text('elementId'),
  (p) => (p.newText === undefined && p.fontSize === undefined ? "At least one of 'newText' or 'fontSize' must be provided" : null),
  optionalText('newText'),
  (p) => (p.fontSize === undefined || (isFinite(p.fontSize) && p.fontSize > 0) ? null : "'fontSize' must be a positive number"),
];

const validSelector = (v: unknown) => {
  if (typeof v !== 'string') return false;
  const parts = v.split(':');
  return parts.length === 2 && parts[0] !== '' && parts[1] !== '' && Number.isFinite(Number(parts[1]));
};

const targetType = (allowed: string[], message: string): Check => (p) => (allowed.includes(p.targetType as string) ? null : message.replace('{}', String(p.targetType)));
const MOVE_TARGETS = targetType(['text', 'structure'], "Invalid targetType '{}'. Must be 'text' or 'structure'.");

const instance = text('instanceId');

export const BUS_CHECKS: Record<string, Check[]> = {
  addText: [number('x'), number('y'), text('text')],
  addStructure: [
    text('type'),
    number('x'),
    number('y'),
    (p) => ((STRUCTURE_TYPES as readonly string[]).includes(p.type as string) ? null : `Invalid structure type '${String(p.type)}'`),
  ],
  addContentCard: [text('cardType'), text('title'), number('x'), number('y')],
  editText: textEdit,
  editStructureText: [
    ...textEdit.slice(0, 1),
    text('nodeSelector'),
    (p) =>
      validSelector(p.nodeSelector) ? null : `Invalid nodeSelector '${String(p.nodeSelector)}'. Must be "css-class:index" format (e.g., "flow-node:0")`,
    ...textEdit.slice(1),
  ],
  editZone: [
    text('zoneId'),
    (p) => (p.properties && typeof p.properties === 'object' && !Array.isArray(p.properties) ? null : "'properties' must be an object"),
    (p) => zoneStyle(p.properties as Params),
  ],
  removeElement: [
    text('targetType'),
    text('elementId'),
    targetType(['text', 'structure', 'zone'], "Invalid targetType '{}'. Must be 'text', 'structure', or 'zone'."),
  ],
  moveElement: [text('targetType'), text('elementId'), number('x'), number('y'), MOVE_TARGETS],
  transformElement: [
    text('targetType'),
    text('elementId'),
    MOVE_TARGETS,
    (p) =>
      p.rotation === undefined && p.scaleX === undefined && p.scaleY === undefined
        ? "At least one of 'rotation', 'scaleX', or 'scaleY' must be provided"
        : null,
    (p) => (p.rotation === undefined || isFinite(p.rotation) ? null : "'rotation' must be a finite number"),
    (p) => (p.scaleX === undefined || (isFinite(p.scaleX) && p.scaleX > 0) ? null : "'scaleX' must be a positive finite number"),
    (p) => (p.scaleY === undefined || (isFinite(p.scaleY) && p.scaleY > 0) ? null : "'scaleY' must be a positive finite number"),
  ],
  createZone: [texts('blocks', 1), zoneStyle],
  addToZone: [text('zoneId'), texts('blocks', 1)],
  connectBlocks: [texts('blocks', 2)],
  disconnectBlocks: [texts('blocks', 1)],
  addStroke: [
    (p) => (Array.isArray(p.points) && p.points.length >= 2 ? null : "'points' must be an array with at least 2 points"),
    (p) =>
      (p.points as { x?: unknown; y?: unknown }[]).every((pt) => pt && isFinite(pt.x) && isFinite(pt.y))
        ? null
        : "Each point must have finite 'x' and 'y' numbers",
    text('color'),
    (p) => (isFinite(p.width) && p.width >= 1 && p.width <= 40 ? null : "'width' must be between 1 and 40"),
  ],
  clearStrokes: [],
  addStructureNode: [text('elementId')],
  removeStructureNode: [
    text('elementId'),
    text('nodeSelector'),
    (p) => (validSelector(p.nodeSelector) ? null : `Invalid nodeSelector '${String(p.nodeSelector)}'. Must be "css-class:index" format`),
  ],
  addBrowser: [text('url'), number('x'), number('y')],
  navigateBrowser: [instance, text('url')],
  browserBack: [instance],
  browserForward: [instance],
  browserRefresh: [instance],
  closeBrowser: [instance],
  browserReadPageText: [instance],
  browserSnapshot: [instance],
  browserNewTab: [instance],
  browserCloseTab: [instance, text('tabId')],
  browserSwitchTab: [instance, text('tabId')],
  readBrowser: [],
  browserClick: [instance, text('selector')],
  browserType: [instance, text('selector'), text('text')],
  browserKeyPress: [instance, text('key')],
  browserScroll: [instance, text('direction')],
  browserEvalJs: [instance, text('code')],
  browserUploadFile: [
    (p) => (['filePath', 'filePaths', 'path', 'paths'].some((k) => k in p) ? 'Raw filesystem paths are not allowed for browser uploads.' : null),
    instance,
    text('selector'),
  ],
};

/** The refusal of a command that fails a check, or null when it may be posted. */
export function refusal(verb: string, params: Params): CommandResult | null {
  for (const check of BUS_CHECKS[verb] ?? []) {
    const message = check(params);
    if (message) return { commandId: '', ok: false, error: `[${verb}] ${message}` };
  }
  return null;
}

export type BusSend = (verb: string, params: Params) => Promise<CommandResult>;

/** A sender that checks each command before `send` posts it. */
export const checkedSender =
  (send: BusSend): BusSend =>
  (verb, params) =>
    Promise.resolve(refusal(verb, params) ?? send(verb, params));
