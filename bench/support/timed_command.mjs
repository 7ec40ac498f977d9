// A page script for Session.executeAsync: one command through the page's bridge, timed in the page.
// Arguments: the command's name, its arguments, then the callback; it answers {ok, value, ms}.
export const TIMED_COMMAND = `
  const [cmd, args, done] = arguments;
  const id = Math.floor(Math.random() * 1e9);
  const started = performance.now();
  const onReply = (e) => {
    const reply = JSON.parse(e.detail);
    if (reply.id !== id) return;
    document.removeEventListener('elvora:rep', onReply);
    done({ ok: !reply.error, value: reply.value ?? null, ms: performance.now() - started });
  };
  document.addEventListener('elvora:rep', onReply);
  document.dispatchEvent(new CustomEvent('elvora:req', { detail: JSON.stringify({ id, cmd, args }) }));`;
