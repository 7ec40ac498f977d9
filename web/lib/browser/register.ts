// Makes the browser tiles the canvas editor's tile host.
import { registerBrowserTileHost } from '$lib/canvas/resourceHooks';
import { browserTiles } from './tiles.svelte';
import './tiles.css';

registerBrowserTileHost(browserTiles);
