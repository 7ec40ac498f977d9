/** "Dec 14" for a date in the current year, else "Dec 14, 2025"; in the local time zone. */
export function formatShortDate(iso: string, now: Date = new Date()): string {
  const date = new Date(iso);
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };
  if (date.getFullYear() !== now.getFullYear()) options.year = 'numeric';
  return date.toLocaleDateString('en-US', options);
}

/** Minutes and two-digit seconds ("12:30"); long durations keep counting minutes, there is no hour part. */
export function formatDuration(totalSeconds: number): string {
  const whole = Math.floor(totalSeconds);
  const minutes = Math.floor(whole / 60);
  const seconds = whole - minutes * 60;
  return `${minutes}:${String(seconds).padStart(2, '0')}`;
}
