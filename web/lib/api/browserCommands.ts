// The browser tiles' commands. Each labels its failures with its own name (see callCommand).
import { callCommand } from './callCommand';

export type BrowserProfileMode = 'shared' | 'isolated' | 'incognito';

export interface BrowserSiteLockSettings {
  platformId: string;
  allowedDomains: string[];
  blockNewWindows: boolean;
  initializationScript?: string;
}

export interface CreateWebviewInput {
  label: string;
  url: string;
  x: number;
  y: number;
  width: number;
  height: number;
  siteLock?: BrowserSiteLockSettings;
  initializationScript?: string;
  allowLocal: boolean;
  profileMode: BrowserProfileMode;
  profileId: string | null;
}

export interface BrowserCapturePreviewOptions {
  visibleWidth?: number;
  visibleHeight?: number;
  canvasZoom: number;
  devicePixelRatio: number;
}

export interface BrowserPermissionEntry {
  origin: string;
  kind: string;
  state: string;
}

export const browserCreateWebview = (input: CreateWebviewInput) =>
  callCommand<null>('browserCreateWebview', 'browser_create_webview', { ...input });

export const browserNavigate = (label: string, url: string, allowLocal?: boolean) =>
  callCommand<null>('browserNavigate', 'browser_navigate', allowLocal ? { label, url, allowLocal: true } : { label, url });

export const browserGetUrl = (label: string) => callCommand<string>('browserGetUrl', 'browser_get_url', { label });
export const browserGoBack = (label: string) => callCommand<null>('browserGoBack', 'browser_go_back', { label });
export const browserGoForward = (label: string) => callCommand<null>('browserGoForward', 'browser_go_forward', { label });
export const browserReload = (label: string) => callCommand<null>('browserReload', 'browser_reload', { label });
export const browserDestroyWebview = (label: string) =>
  callCommand<null>('browserDestroyWebview', 'browser_destroy_webview', { label });
export const browserDeleteProfileDir = (profileId: string) =>
  callCommand<null>('browserDeleteProfileDir', 'browser_delete_profile_dir', { profileId });

export const browserEval = (label: string, js: string) => callCommand<null>('browserEval', 'browser_eval', { label, js });
export const browserEvalWithResult = (label: string, js: string) =>
  callCommand<string>('browserEvalWithResult', 'browser_eval_with_result', { label, js });
export const browserCdpCall = (label: string, method: string, params: string) =>
  callCommand<string>('browserCdpCall', 'browser_cdp_call', { label, method, params });
export const browserSelectAndUploadFile = (label: string, selector: string, multiple = false) =>
  callCommand<unknown>('browserSelectAndUploadFile', 'browser_select_and_upload_file', { label, selector, multiple });

export const browserRegisterAcceleratorKeys = (label: string) =>
  callCommand<null>('browserRegisterAcceleratorKeys', 'browser_register_accelerator_keys', { label });

export interface BrowserCaptureClip {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

export const browserCaptureScreenshot = (label: string, clip: BrowserCaptureClip | null, captureBeyondViewport = false) =>
  callCommand<string>('browserCaptureScreenshot', 'browser_capture_screenshot', { label, clip, captureBeyondViewport });

export const browserCapturePreview = (label: string, options: BrowserCapturePreviewOptions | null = null) =>
  callCommand<string>('browserCapturePreview', 'browser_capture_preview', { label, options });

export const browserShowFind = (label: string) => callCommand<null>('browserShowFind', 'browser_show_find', { label });
export const browserShowDownloads = (label: string) =>
  callCommand<null>('browserShowDownloads', 'browser_show_downloads', { label });
export const browserOpenDevtools = (label: string) =>
  callCommand<null>('browserOpenDevtools', 'browser_open_devtools', { label });
export const browserPrint = (label: string) => callCommand<null>('browserPrint', 'browser_print', { label });

export const browserListPermissions = (label: string) =>
  callCommand<BrowserPermissionEntry[]>('browserListPermissions', 'browser_list_permissions', { label });
export const browserSetPermission = (label: string, kind: string, origin: string, state: string) =>
  callCommand<null>('browserSetPermission', 'browser_set_permission', { label, kind, origin, state });
export const browserClearData = (label: string) => callCommand<null>('browserClearData', 'browser_clear_data', { label });

export const browserSavePage = (label: string, destinationPath: string, html: string) =>
  callCommand<null>('browserSavePage', 'browser_save_page', { label, destinationPath, html });
export const browserPrintToPdf = (label: string, destinationPath: string) =>
  callCommand<null>('browserPrintToPdf', 'browser_print_to_pdf', { label, destinationPath });

export const browserRaiseWebview = (label: string) =>
  callCommand<null>('browserRaiseWebview', 'browser_raise_webview', { label });
export const browserSetRoundedCorners = (label: string, radius: number) =>
  callCommand<null>('browserSetRoundedCorners', 'browser_set_rounded_corners', { label, radius });
/** One web view's part of a placement pass; what is absent stays as it is. */
export interface WebviewPlace {
  label: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  zoom?: number;
  cornerRadius?: number;
  show?: boolean;
  raise?: boolean;
}
/** Applies a whole pass in one turn of the host; answers the labels that have no web view. */
export const browserPlaceWebviews = (places: WebviewPlace[]) =>
  callCommand<{ missing: string[] }>('browserPlaceWebviews', 'browser_place_webviews', { places });
export const browserFetchSuggestions = (query: string) =>
  callCommand<string[]>('browserFetchSuggestions', 'browser_fetch_suggestions', { query });
