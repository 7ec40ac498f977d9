// What the Workmate panel shows of tools and assistant text: a label per tool, a short detail from its
// input, and assistant text with internal ids and tool names put into plain words.

const LABELS: Record<string, string> = {
  canvas_read: 'Reading canvas',
  canvas_add_text: 'Adding text to canvas',
  canvas_add_structure: 'Adding structure to canvas',
  canvas_add_content_card: 'Adding content card',
  canvas_edit_text: 'Editing text',
  canvas_edit_structure_text: 'Editing text',
  canvas_edit_zone: 'Editing zone',
  canvas_remove_element: 'Removing item',
  canvas_move_element: 'Moving item',
  canvas_transform_element: 'Adjusting item',
  canvas_create_zone: 'Creating zone',
  canvas_add_to_zone: 'Adding to zone',
  canvas_connect_blocks: 'Connecting blocks',
  canvas_disconnect_blocks: 'Disconnecting blocks',
  canvas_draw: 'Drawing on canvas',
  canvas_draw_line: 'Drawing line',
  canvas_draw_arrow: 'Drawing arrow',
  canvas_draw_circle: 'Drawing circle',
  canvas_draw_rectangle: 'Drawing rectangle',
  canvas_clear_drawing: 'Clearing drawing',
  canvas_add_structure_node: 'Adding structure node',
  canvas_remove_structure_node: 'Removing structure node',
  browser_open: 'Opening browser',
  browser_close: 'Closing browser',
  browser_navigate: 'Navigating browser',
  browser_back: 'Going back',
  browser_forward: 'Going forward',
  browser_refresh: 'Refreshing browser',
  browser_new_tab: 'Opening browser tab',
  browser_close_tab: 'Closing browser tab',
  browser_switch_tab: 'Switching browser tab',
  browser_read: 'Reading browser',
  browser_read_page_text: 'Reading page text',
  browser_snapshot: 'Reading page structure',
  browser_click: 'Clicking page element',
  browser_type: 'Typing into page',
  browser_key_press: 'Pressing key',
  browser_scroll: 'Scrolling page',
  browser_eval_js: 'Running page script',
  browser_upload_file: 'Uploading file',
  web_search: 'Searching the web',
  web_fetch: 'Fetching web page',
  code_execution: 'Running code',
  code_interpreter: 'Running code',
  str_replace_based_edit_tool: 'Blocked text edit',
  workbench_read: 'Reading Workbench',
  workbench_open_file: 'Opening Workbench file',
  workbench_read_file: 'Reading Workbench file',
  workbench_apply_edit: 'Editing Workbench file',
  workbench_start_agent_run: 'Starting Workbench run',
  workbench_read_run: 'Reading Workbench run',
  workbench_interrupt_run: 'Stopping Workbench run',
  tool_use: 'Using tools',
  server_tool_use: 'Using server tools',
};

export const toolActivityLabel = (name: string) => LABELS[name] ?? 'Using tool';

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const INTERNAL_REF = '\\b(?:toolu|call|msg|run|tab)_[A-Za-z0-9_-]+|\\bgemini-fc-[A-Za-z0-9_-]*';
const TOOL_NAME = '\\b(?:canvas|browser|workbench)_[a-z0-9_]+';
const NODE_SELECTOR =
  '\\b(?:flow-node|mind-branch|flow-branch-yes|flow-branch-no|check-item|timeline-item|tree-node|cycle-step|funnel-step|matrix-cell|swot-cell|venn-item|pyramid-level|org-node|kanban-card):\\d+';

function looksInternal(value: string): boolean {
  return (
    /^(?:user-text-|initial-content-)/.test(value) ||
    new RegExp(`^${UUID}$`, 'i').test(value) ||
    /^(?:toolu|call|msg|run|tab)_[A-Za-z0-9_-]+$/.test(value) ||
    value.startsWith('gemini-fc-') ||
    /^(?:canvas|browser|workbench)_.+$/.test(value)
  );
}

export function sanitizeAssistantText(text: string): string {
  return text
    .replace(/\s*\[id:[^\]]*\]/g, '')
    .replace(/\b(?:user-text|initial-content)-[A-Za-z0-9-]+/g, 'the selected item')
    .replace(new RegExp(UUID, 'gi'), 'the selected item')
    .replace(/\b[0-9a-f]{8}(?:-[0-9a-f]{1,12}){1,4}\b/gi, 'the selected item')
    .replace(new RegExp(INTERNAL_REF, 'g'), 'the internal reference')
    .replace(/str_replace_based_edit_tool/g, 'text editing')
    .replace(new RegExp(TOOL_NAME, 'g'), 'this action')
    .replace(/\b(?:element_id|zone_id|instance_id|workbench_id|tool_use_id|run_id|tab_id|node_selector)\b/g, 'internal reference')
    .replace(new RegExp(NODE_SELECTOR, 'g'), 'the selected item')
    .replace(/[ \t]{2,}/g, ' ')
    .replace(/[ \t]+([,.;:!?])/g, '$1');
}

const cut = (text: string) => (text.length > 48 ? `${text.slice(0, 48)}...` : text);
const titleCase = (text: string) => text.replace(/[_-]+/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase());

function shown(value: unknown): string | null {
  if (typeof value === 'number' || typeof value === 'boolean') return cut(sanitizeAssistantText(String(value)));
  if (typeof value !== 'string' || !value || looksInternal(value)) return null;
  return cut(sanitizeAssistantText(value));
}

const TARGETS: [string, string][] = [
  ['zone_id', 'Selected zone'],
  ['instance_id', 'Browser'],
  ['tab_id', 'Browser tab'],
  ['workbench_id', 'Workbench'],
  ['run_id', 'Workbench run'],
  ['element_id', 'Selected item'],
];
const targetKind = (input: Record<string, unknown>) => TARGETS.find(([key]) => input[key] !== undefined && input[key] !== '')?.[1] ?? null;

const NO_DETAIL = new Set([
  'canvas_read', 'canvas_clear_drawing', 'canvas_add_text', 'canvas_edit_text', 'canvas_edit_structure_text', 'canvas_remove_element',
  'canvas_move_element', 'canvas_transform_element', 'canvas_draw_line', 'canvas_draw_arrow',
]);
const TARGET_ONLY = new Set([
  'canvas_edit_zone', 'canvas_add_to_zone', 'canvas_add_structure_node', 'canvas_remove_structure_node', 'browser_close', 'browser_back',
  'browser_forward', 'browser_refresh', 'browser_read', 'browser_read_page_text', 'browser_snapshot', 'browser_close_tab',
  'browser_switch_tab', 'workbench_read', 'workbench_read_run', 'workbench_interrupt_run',
]);
const SKIPPED_KEYS = new Set([
  'id', 'element_id', 'zone_id', 'instance_id', 'workbench_id', 'tool_use_id', 'run_id', 'tab_id', 'node_selector', 'selector',
  'explicit_user_request', 'row', 'col', 'from_row', 'from_col', 'to_row', 'to_col', 'center_row', 'center_col', 'blocks', 'points',
]);

export function toolDetailText(name: string, input: Record<string, unknown> | undefined): string | null {
  const i = input ?? {};
  if (!Object.keys(i).some((k) => k !== 'explicit_user_request')) return null;
  if (NO_DETAIL.has(name)) return null;
  if (TARGET_ONLY.has(name)) return targetKind(i);
  switch (name) {
    case 'canvas_add_structure':
      return typeof i.type === 'string' ? titleCase(i.type) : null;
    case 'canvas_add_content_card':
      return shown(i.title) ?? (typeof i.card_type === 'string' ? titleCase(i.card_type) : null);
    case 'canvas_create_zone':
      return typeof i.name === 'string' && i.name ? cut(i.name) : 'Selected blocks';
    case 'canvas_connect_blocks':
    case 'canvas_disconnect_blocks':
      return Array.isArray(i.blocks) ? `${i.blocks.length} blocks` : null;
    case 'canvas_draw':
      return Array.isArray(i.points) ? `${i.points.length} points` : null;
    case 'canvas_draw_circle':
      return i.radius !== undefined ? 'Circle' : null;
    case 'canvas_draw_rectangle':
      return i.width !== undefined && i.height !== undefined ? 'Rectangle' : null;
    case 'browser_open':
      return shown(i.url);
    case 'browser_navigate':
    case 'browser_new_tab':
      return shown(i.url) ?? targetKind(i);
    case 'browser_click':
    case 'browser_type':
      return 'Page element';
    case 'browser_key_press':
      return shown(i.key);
    case 'browser_scroll':
      return typeof i.direction === 'string' ? titleCase(i.direction) : null;
    case 'browser_eval_js':
      return 'JavaScript';
    case 'browser_upload_file':
      return shown(i.file_path);
    case 'workbench_open_file':
    case 'workbench_read_file':
    case 'workbench_apply_edit':
      return shown(i.relative_path) ?? targetKind(i);
    case 'workbench_start_agent_run':
      return shown(i.prompt);
    default: {
      const parts: string[] = [];
      for (const [key, value] of Object.entries(i)) {
        if (SKIPPED_KEYS.has(key)) continue;
        const text = shown(value);
        if (text === null) continue;
        parts.push(`${key.replace(/_/g, ' ')}: ${text}`);
        if (parts.length === 3) break;
      }
      return parts.length ? parts.join(', ') : null;
    }
  }
}
