// Stand-in host of the sports widgets until the stats window lands: the frame
// refuses the context menu and marks its mount point.
(function () {
  document.addEventListener('contextmenu', function (e) {
    e.preventDefault();
  });
  var root = document.getElementById('sr-root');
  if (root) root.setAttribute('data-mounted', 'widget-host');
})();
