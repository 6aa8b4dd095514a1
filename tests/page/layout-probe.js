// Appended to a copy of a cab page by check-cab-page, after the page's own
// script: measures the page as laid out and writes what is wrong with it, or
// "ok", into document.body.dataset.layout; and presses Play at the last frame
// and writes the frame it went to into document.body.dataset.playFromEnd.
(function () {
  "use strict";
  const problems = [];
  const box = (e) => e.getBoundingClientRect();
  const touch = (a, b) =>
    a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const name = (e) =>
    (e.id ? "#" + e.id : e.tagName.toLowerCase() + "." + String(e.className).replace(/ /g, ".")) +
    (e.dataset.panel !== undefined ? "[panel " + e.dataset.panel + "]" : "") +
    (e.dataset.sound !== undefined ? "[sound " + e.dataset.sound + "]" : "") +
    (e.dataset.handle ? "[" + e.dataset.handle + "]" : "") +
    (e.dataset.frame !== undefined ? "[frame " + e.dataset.frame + "]" : "");
  // No two of these touch, and each lies inside its container.
  function apart(items, container) {
    const c = container && box(container);
    items.forEach((a, i) => {
      const ra = box(a);
      if (ra.width === 0 || ra.height === 0) problems.push(name(a) + " is not shown");
      if (c && (ra.left < c.left - 0.5 || ra.right > c.right + 0.5 || ra.top < c.top - 0.5 || ra.bottom > c.bottom + 0.5))
        problems.push(name(a) + " sticks out of " + name(container));
      for (const b of items.slice(i + 1)) if (touch(ra, box(b))) problems.push(name(a) + " overlaps " + name(b));
    });
  }
  const groups = Array.from(document.querySelectorAll("#cab > .group"));
  apart(groups, document.getElementById("cab"));
  for (const g of groups) apart(Array.from(g.children), g);
  // No text cut off inside an indicator.
  for (const e of document.querySelectorAll("#cab .group > *"))
    if (e.scrollWidth > e.clientWidth + 1) problems.push(name(e) + " is cut off");
  // A mark at the first or last frame reaches into the plot's margin.
  apart(Array.from(document.querySelectorAll("#marks > .mark")), document.getElementById("timeline"));
  apart(Array.from(document.querySelectorAll("#controls > *")), document.getElementById("controls"));
  apart(Array.from(document.querySelectorAll("#legend > *")), document.getElementById("legend"));
  // The page uses the width it has, and no more.
  const width = document.documentElement.clientWidth;
  if (document.documentElement.scrollWidth > width + 1) problems.push("the page is wider than the window");
  const cab = box(document.getElementById("cab"));
  if (cab.width < width - 64) problems.push("the cab takes " + Math.round(cab.width) + " px of " + width);
  const chart = document.getElementById("chart");
  if (chart.clientWidth < document.getElementById("timeline").clientWidth - 40)
    problems.push("the chart takes " + chart.clientWidth + " px of its box");
  // The last group row is filled: a group's right edge meets the cab's in
  // every row.
  const rows = new Map();
  for (const g of groups) {
    const r = box(g);
    rows.set(Math.round(r.top), Math.max(rows.get(Math.round(r.top)) || 0, r.right));
  }
  for (const [top, right] of rows)
    if (right < cab.right - 30) problems.push("the row of groups at " + top + " px leaves " + Math.round(cab.right - right) + " px empty");
  document.body.dataset.layout = problems.length ? problems.join("; ") : "ok";

  // The page script's own functions and state (one global scope).
  const asked = location.hash;
  show(R.frames - 1);
  document.getElementById("play").click();
  document.body.dataset.playFromEnd = String(frame);
  pause();
  history.replaceState(null, "", asked);
})();
