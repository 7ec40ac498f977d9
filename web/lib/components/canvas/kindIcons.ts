// The icon of each insertable kind and of the sidebar's panel buttons (bundled line icons).
import type { Component } from 'svelte';
import ArrowRight from '@lucide/svelte/icons/arrow-right';
import Blend from '@lucide/svelte/icons/blend';
import BrainCircuit from '@lucide/svelte/icons/brain-circuit';
import ChartGantt from '@lucide/svelte/icons/chart-gantt';
import Circle from '@lucide/svelte/icons/circle';
import Clapperboard from '@lucide/svelte/icons/clapperboard';
import Diamond from '@lucide/svelte/icons/diamond';
import Ellipsis from '@lucide/svelte/icons/ellipsis';
import Fish from '@lucide/svelte/icons/fish';
import Grid2x2 from '@lucide/svelte/icons/grid-2x2';
import ListChecks from '@lucide/svelte/icons/list-checks';
import Milestone from '@lucide/svelte/icons/milestone';
import Minus from '@lucide/svelte/icons/minus';
import MoveHorizontal from '@lucide/svelte/icons/move-horizontal';
import MoveRight from '@lucide/svelte/icons/move-right';
import Network from '@lucide/svelte/icons/network';
import Shapes from '@lucide/svelte/icons/shapes';
import Split from '@lucide/svelte/icons/split';
import Spline from '@lucide/svelte/icons/spline';
import Square from '@lucide/svelte/icons/square';
import SquareKanban from '@lucide/svelte/icons/square-kanban';
import Star from '@lucide/svelte/icons/star';
import Triangle from '@lucide/svelte/icons/triangle';
import Workflow from '@lucide/svelte/icons/workflow';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Icon = Component<any>;

export const KIND_ICONS: Record<string, Icon> = {
  flowchart: Workflow,
  mindmap: BrainCircuit,
  venn: Blend,
  decisiontree: Split,
  hierarchy: Network,
  timeline: Milestone,
  matrix2x2: Grid2x2,
  kanban: SquareKanban,
  gantt: ChartGantt,
  fishbone: Fish,
  storyboard: Clapperboard,
  checklist: ListChecks,
  shapes: Shapes,
  connectors: Spline,
  'shape-rectangle': Square,
  'shape-circle': Circle,
  'shape-diamond': Diamond,
  'shape-triangle': Triangle,
  'shape-star': Star,
  'shape-arrow': ArrowRight,
  'connector-line': Minus,
  'connector-arrow': MoveRight,
  'connector-dotted': Ellipsis,
  'connector-double': MoveHorizontal,
};
