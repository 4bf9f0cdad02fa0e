(function () {
  var PAGE = 100;
  var rows = JSON.parse(document.getElementById('pair-data').textContent);
  var table = document.getElementById('pairs');
  var body = table.tBodies[0];
  var filter = document.getElementById('filter');
  var verdict = document.getElementById('verdict');
  var shown = document.getElementById('shown');
  var pageText = document.getElementById('page');
  var previous = document.getElementById('previous');
  var next = document.getElementById('next');
  var below = table.nextElementSibling;  // the same pager under the table
  var numeric = { margin: 1, severity: 1, drop: 1, maxdiff: 1, exceeded: 1, seconds: 1 };
  var sortKey = '', sortOrder = 'ascending', page = 1, sorted = rows.slice();
  rows.forEach(function (r) { r.text = (r.name + ' ' + r.a + ' ' + r.b).toLowerCase(); });
  function value(r, key) {
    switch (key) {
      case 'severity': return r.sev;
      case 'drop': return r.drop === null ? -1 : r.drop;
      default: return r[key];
    }
  }
  // Whether the row has no value in the column: such rows come after every
  // row with one, whichever the order.
  function missing(r, key) {
    switch (key) {
      case 'severity': return r.sev < 0;
      case 'maxdiff': case 'exceeded': return r[key] < 0;
      case 'drop': case 'margin': return r[key] === null;
      case 'summary': return r.summary === '';
      default: return false;
    }
  }
  function sortBy(key, order) {
    sortKey = key; sortOrder = order;
    var heads = table.tHead.rows[0].cells;
    for (var i = 0; i < heads.length; i++) {
      if (heads[i].dataset.key === key) { heads[i].setAttribute('aria-sort', order); }
      else { heads[i].removeAttribute('aria-sort'); }
    }
    sorted = rows.slice();
    if (!(key in numeric) && ['name', 'verdict', 'summary'].indexOf(key) < 0) {
      sorted.sort(function (a, b) { return a.rank - b.rank; });
      return;
    }
    sorted.sort(function (a, b) {
      var without = missing(a, key) - missing(b, key);
      if (without !== 0) { return without; }
      var x = value(a, key), y = value(b, key), c;
      if (key in numeric) { c = x - y; } else { c = x < y ? -1 : x > y ? 1 : 0; }
      if (order === 'descending') { c = -c; }
      return c !== 0 ? c : a.position - b.position;  // ties keep the suite's order either way
    });
  }
  function wanted(r, v) {
    if (!v) { return true; }
    if (v === 'failing') { return r.group === 0; }
    if (v === 'erring') { return r.group === 1; }
    return r.verdict === v;
  }
  function cell(tr, text, cls) {
    var td = document.createElement('td');
    td.textContent = text;
    if (cls) { td.className = cls; }
    tr.appendChild(td);
    return td;
  }
  // A file by its name alone, so that a row stays short; opened, the
  // whole path (which the title gives too) and its format.
  function fileName(path) {
    var parts = path.split('/');
    return parts[parts.length - 1] || path;
  }
  function file(td, label, path, layout, format) {
    var details = document.createElement('details');
    var summary = document.createElement('summary');
    var which = document.createElement('span');
    which.className = 'which'; which.textContent = label;
    var name = document.createElement('span');
    name.className = 'path'; name.textContent = fileName(path);
    summary.appendChild(which); summary.appendChild(document.createTextNode(' ')); summary.appendChild(name);
    if (layout) {
      var f = document.createElement('span');
      f.className = 'format'; f.textContent = ' \u00b7 ' + layout;
      summary.appendChild(f);
    }
    summary.title = path + (format ? '\n' + format : '');
    var whole = document.createElement('div');
    whole.className = 'whole'; whole.textContent = path + (format ? '\n' + format : '');
    details.appendChild(summary); details.appendChild(whole);
    td.appendChild(details);
  }
  // A name by its last part, under its group (the part before the last
  // '/', on one line, cut short where it is long; the title has it whole).
  function nameCell(td, name) {
    var slash = name.lastIndexOf('/');
    if (slash > 0 && slash < name.length - 1) {
      var group = document.createElement('div');
      group.className = 'group'; group.textContent = name.slice(0, slash + 1);
      td.appendChild(group);
    }
    var leaf = document.createElement('div');
    leaf.className = 'leaf'; leaf.textContent = slash > 0 && slash < name.length - 1 ? name.slice(slash + 1) : name;
    td.appendChild(leaf);
    td.title = name;
  }
  function link(td, href, text) {
    if (td.childNodes.length) { td.appendChild(document.createTextNode(' ')); }
    var a = document.createElement('a');
    a.href = href; a.textContent = text;
    td.appendChild(a);
  }
  function rowOf(r) {
    var tr = document.createElement('tr');
    tr.dataset.position = r.position; tr.dataset.name = r.name; tr.dataset.verdict = r.verdict;
    tr.dataset.maxdiff = r.maxdiff; tr.dataset.severity = r.sev; tr.dataset.seconds = r.seconds;
    nameCell(cell(tr, '', 'name'), r.name);
    cell(tr, r.verdict, r.cls);
    cell(tr, r.margin === null ? '-' : r.margin, 'num');
    cell(tr, r.severity, 'severity');
    cell(tr, r.summary, 'summary');
    cell(tr, r.drop === null ? '' : r.drop, 'num');
    cell(tr, r.maxdiff < 0 ? '' : r.maxdiff, 'num');
    cell(tr, r.first);
    var files = cell(tr, '', 'files');
    file(files, 'A', r.a, r.la, r.fa); file(files, 'B', r.b, r.lb, r.fb);
    cell(tr, r.seconds.toFixed(3), 'num');
    var links = cell(tr, '');
    if (r.detail) { link(links, r.detail, 'details'); }
    if (r.log) { link(links, r.log, 'log'); }
    return tr;
  }
  function render() {
    var text = filter.value.toLowerCase(), v = verdict.value;
    var matching = sorted.filter(function (r) { return wanted(r, v) && r.text.indexOf(text) >= 0; });
    var pages = Math.max(1, Math.ceil(matching.length / PAGE));
    page = Math.min(Math.max(1, page), pages);
    var fragment = document.createDocumentFragment();
    matching.slice((page - 1) * PAGE, page * PAGE).forEach(function (r) { fragment.appendChild(rowOf(r)); });
    body.replaceChildren(fragment);
    shown.textContent = matching.length + ' of ' + rows.length + ' pairs shown';
    var first = matching.length ? (page - 1) * PAGE + 1 : 0;
    pageText.textContent = 'page ' + page + ' of ' + pages + ' (rows ' + first + '\u2013' +
      Math.min(page * PAGE, matching.length) + ')';
    previous.disabled = page <= 1; next.disabled = page >= pages;
    below.querySelector('.page').textContent = pageText.textContent;
    below.querySelector('.previous').disabled = previous.disabled;
    below.querySelector('.next').disabled = next.disabled;
  }
  table.tHead.addEventListener('click', function (e) {
    var h = e.target.closest('th[data-key]');
    if (!h) { return; }
    sortBy(h.dataset.key, h.getAttribute('aria-sort') === 'ascending' ? 'descending' : 'ascending');
    page = 1; render();
  });
  filter.addEventListener('input', function () { page = 1; render(); });
  verdict.addEventListener('change', function () { page = 1; render(); });
  previous.addEventListener('click', function () { page--; render(); });
  next.addEventListener('click', function () { page++; render(); });
  below.querySelector('.previous').addEventListener('click', function () { page--; render(); });
  below.querySelector('.next').addEventListener('click', function () {
    page++; render(); table.scrollIntoView();
  });
  // A part that is not KEY=VALUE, or whose value is not valid
  // percent-encoding (#filter=%), is left out; an address without any (a
  // pair's details, #pair-12) leaves the table as it is.
  function fromAddress() {
    var state = Object.create(null), any = false;
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var kv = part.split('=');
      if (kv.length !== 2) { return; }
      try { state[kv[0]] = decodeURIComponent(kv[1]); any = true; } catch (e) { /* malformed: ignored */ }
    });
    if (!any) { return; }
    filter.value = state.filter || '';
    verdict.value = state.verdict || '';
    if (verdict.selectedIndex < 0) { verdict.value = ''; }
    if (state.sort) { sortBy(state.sort, state.order === 'descending' ? 'descending' : 'ascending'); }
    page = parseInt(state.page, 10) || 1;
    render();
  }
  window.addEventListener('hashchange', fromAddress);
  sortBy('', 'ascending');
  render();
  fromAddress();
  // The pictures of the details, put in as they come near the view.
  function show(holder) {
    var source = document.getElementById(holder.dataset.source);
    holder.removeAttribute('data-source');
    if (source) { holder.innerHTML = source.textContent; source.remove(); }
  }
  var waiting = document.querySelectorAll('.pictures[data-source]');
  if ('IntersectionObserver' in window) {
    var watch = new IntersectionObserver(function (entries) {
      entries.forEach(function (e) {
        if (e.isIntersecting && e.target.dataset.source) { show(e.target); watch.unobserve(e.target); }
      });
    }, { rootMargin: '1500px 0px' });
    waiting.forEach(function (h) { watch.observe(h); });
  } else {
    waiting.forEach(show);
  }
  // A map of level differences, put in as its details open (the toggle
  // event, caught on its way down: it does not bubble). The maps come at
  // the page's end, after this script: one opened before the page is read
  // to its end is put in once it is (not from a map read in part).
  function showMap(d) {
    if (!d.open || !d.dataset.source) { return; }
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', function () { showMap(d); });
      return;
    }
    var source = document.getElementById(d.dataset.source);
    d.removeAttribute('data-source');
    if (!source) { return; }
    d.insertAdjacentHTML('beforeend', source.textContent);
    source.remove();
  }
  document.addEventListener('toggle', function (e) {
    if (e.target.classList && e.target.classList.contains('levels-map')) { showMap(e.target); }
  }, true);
  window.spectcmpReport = {
    showAll: function () { document.querySelectorAll('.pictures[data-source]').forEach(show); },
    readyAt: performance.now()
  };
  document.documentElement.dataset.ready = 'true';
})();
