// Makes the browser tiles the canvas editor's tile host and the registry Workmate's commands use.
import { registerBrowserTileHost } from '$lib/canvas/resourceHooks';
import { registerPlannerBrowserTiles } from '$lib/canvas/planner/browserTiles';
import { plannerTilesOf } from './plannerTiles';
import { browserTiles } from './tiles.svelte';
import './tiles.css';

registerBrowserTileHost(browserTiles);
registerPlannerBrowserTiles(plannerTilesOf(browserTiles));
