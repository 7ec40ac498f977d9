// Types of the loopback account service, for the front end's TypeScript tests.
export interface AccountServicePeer {
  url: string;
  key: string;
  siteKey: string;
  botCheckScriptUrl: string;
  codeFor(email: string): Promise<string | null>;
  failNext(route: string, status: number, code: string, message?: string, times?: number): Promise<unknown>;
  expireAccessTokens(): Promise<unknown>;
  log(): Promise<{ method: string; path: string; apikey: string | null; authorization: string; botCheckToken: string | null }[]>;
  close(): Promise<void>;
}

export function startAccountService(options?: {
  key?: string;
  siteKey?: string;
  accessLifetimeSeconds?: number;
  requireBotCheck?: boolean;
}): Promise<AccountServicePeer>;
