// Evaluated in a live drive's page by live_drive_test.cpp: measures the
// driver's controls as laid out and gives what is wrong with them, each in
// words, as a list (empty when nothing is): two controls nearer than a gap
// apart, a control outside the panel, a key's words cut off, a number of
// the inputs' or the confirmed moments' list that its box does not hold.
(() => {
  const problems = [];
  const gap = 4;  // px at least between two controls
  const box = (e) => e.getBoundingClientRect();
  const shown = (e) => { const r = box(e); return r.width > 0 && r.height > 0; };
  const name = (e) => (e.id ? "#" + e.id : e.tagName.toLowerCase()) +
    (e.dataset.key !== undefined ? "[key " + e.dataset.key + "]" : "") +
    (e.dataset.horn !== undefined ? "[horn " + e.dataset.horn + "]" : "") +
    (e.textContent ? " (" + e.textContent.trim().slice(0, 24) + ")" : "");
  const near = (a, b) => a.left < b.right + gap && b.left < a.right + gap &&
    a.top < b.bottom + gap && b.top < a.bottom + gap;
  const panel = document.getElementById("drive");
  const p = box(panel);
  // Every control of a row, the horns one by one.
  const controls = [...panel.querySelectorAll(".row > *:not(#horns), #horns > *")].filter(shown);
  controls.forEach((a, i) => {
    const ra = box(a);
    if (ra.left < p.left - 0.5 || ra.right > p.right + 0.5) problems.push(name(a) + " sticks out of #drive");
    for (const b of controls.slice(i + 1)) {
      if (a.contains(b) || b.contains(a)) continue;
      if (near(ra, box(b))) problems.push(name(a) + " and " + name(b) + " are less than " + gap + " px apart");
    }
  });
  for (const k of panel.querySelectorAll(".pkey, .pkey > *"))
    if (shown(k) && k.scrollWidth > k.clientWidth + 1) problems.push(name(k) + " is cut off");
  // A list's number: the room left of an item's text, within the list's
  // box, holds "N. " in the item's font.
  const probe = document.createElement("span");
  probe.style.whiteSpace = "pre";
  probe.style.position = "absolute";
  document.body.appendChild(probe);
  for (const list of panel.querySelectorAll("ol")) {
    const items = [...list.children];
    const left = box(list).left + list.clientLeft;
    items.forEach((li, i) => {
      const n = list.reversed ? items.length - i : i + 1;
      probe.style.font = getComputedStyle(li).font;
      probe.textContent = n + ". ";
      const range = document.createRange();
      range.selectNodeContents(li);
      const text = range.getClientRects()[0];
      if (!text) return;
      const room = text.left - left;
      if (room + 0.5 < box(probe).width)
        problems.push("#" + list.id + " item " + n + " has " + room.toFixed(1) + " px for its number, which needs " + box(probe).width.toFixed(1));
    });
  }
  probe.remove();
  return problems;
})()
