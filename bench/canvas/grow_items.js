// Grows the Kanban board and the fishbone nearest the middle of the view: cards cloned into the board's
// columns in turn and causes cloned onto the spine's sides in turn, one short of `cards` and `causes`,
// and then the last of each added through its own button, so that the kind lays the whole out once.
// Marks the two with data-bench-grown="kanban" / "fishbone".
(function (cards, causes) {
  const view = document.querySelector('.canvas-viewport').getBoundingClientRect();
  const mx = view.x + view.width / 2, my = view.y + view.height / 2;
  const nearest = (kind) => [...document.querySelectorAll('.canvas-surface > .inserted-structure[data-structure-type="' + kind + '"]')]
    .map((e) => { const r = e.getBoundingClientRect(); return [Math.hypot(r.x + r.width / 2 - mx, r.y + r.height / 2 - my), e]; })
    .sort((a, b) => a[0] - b[0])[0][1];
  const board = nearest('kanban');
  const lists = [...board.querySelectorAll('.kanban-cards')];
  const card = board.querySelector('.kanban-card');
  for (let n = board.querySelectorAll('.kanban-card').length, i = 0; n < cards - 1; n++, i++) {
    const copy = card.cloneNode(true);
    copy.querySelector('span').textContent = 'Task ' + (n + 1);
    lists[i % lists.length].appendChild(copy);
  }
  board.dataset.benchGrown = 'kanban';
  board.querySelector('.kanban-add-card').click();
  const fish = nearest('fishbone');
  const bones = fish.querySelector('.fishbone-bones');
  const cause = bones.querySelector('.bone-wrapper');
  for (let n = bones.children.length; n < causes - 1; n++) {
    const copy = cause.cloneNode(true);
    copy.dataset.position = n % 2 === 0 ? 'top' : 'bottom';
    copy.querySelector('.bone').textContent = 'Cause ' + (n + 1);
    bones.appendChild(copy);
  }
  fish.dataset.benchGrown = 'fishbone';
  fish.querySelector('.fishbone-head-add').click();
  return [board.querySelectorAll('.kanban-card').length, bones.children.length];
});
