// Made once: a grid of cards formats many dates at a time, and a formatter is slow to make.
const THIS_YEAR = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' });
const OTHER_YEAR = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

/** "Dec 14" for a date in the current year, else "Dec 14, 2025"; in the local time zone. */
export function formatShortDate(iso: string, now: Date = new Date()): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return date.toLocaleDateString('en-US');
  return (date.getFullYear() !== now.getFullYear() ? OTHER_YEAR : THIS_YEAR).format(date);
}

/** Minutes and two-digit seconds ("12:30"); long durations keep counting minutes, there is no hour part. */
export function formatDuration(totalSeconds: number): string {
  const whole = Math.floor(totalSeconds);
  const minutes = Math.floor(whole / 60);
  const seconds = whole - minutes * 60;
  return `${minutes}:${String(seconds).padStart(2, '0')}`;
}
