// Addresses and keys of the outside services, handed to the page by the host at document start. An empty
// text means the service is not configured.

export interface ServiceSettings {
  accountUrl: string;
  accountKey: string;
  cloudApiBaseUrl: string;
  botCheckScriptUrl: string;
  botCheckSiteKey: string;
  crashReportDsn: string;
  analyticsKey: string;
  analyticsHost: string;
  privacyUrl: string;
  termsUrl: string;
}

const EMPTY: ServiceSettings = {
  accountUrl: '',
  accountKey: '',
  cloudApiBaseUrl: '',
  botCheckScriptUrl: '',
  botCheckSiteKey: '',
  crashReportDsn: '',
  analyticsKey: '',
  analyticsHost: '',
  privacyUrl: '',
  termsUrl: '',
};

/** The settings as the host gave them; members that are missing or not texts read as not configured. */
export function serviceSettings(): ServiceSettings {
  const out = { ...EMPTY };
  let given: unknown = null;
  try {
    given = JSON.parse(document.documentElement.dataset.elvoraServices ?? 'null');
  } catch {
    given = null;
  }
  if (given && typeof given === 'object') {
    for (const key of Object.keys(EMPTY) as (keyof ServiceSettings)[]) {
      const value = (given as Record<string, unknown>)[key];
      if (typeof value === 'string') out[key] = value;
    }
  }
  return out;
}
