// Small helpers of the graphical view's page: showing and hiding a layer and
// turning a form into post data.
(function (global) {
  'use strict';

  // Shows (show 1) or hides (show 0) the element; the flag is kept for callers
  // that pass one.
  global.displayLayer = function (id, show) {
    var element = document.getElementById(id);
    if (!element) return;
    element.style.display = Number(show) ? 'block' : 'none';
  };

  // The form's named fields as URL-encoded post data; buttons are left out.
  global.formDataToString = function (formId) {
    var form = document.getElementById(formId);
    if (!form) return '';
    var pairs = [];
    Array.prototype.forEach.call(form.elements, function (field) {
      if (!field.name || field.type === 'button' || field.type === 'submit') return;
      if ((field.type === 'checkbox' || field.type === 'radio') && !field.checked) return;
      pairs.push(encodeURIComponent(field.name) + '=' + encodeURIComponent(field.value));
    });
    return pairs.join('&');
  };
})(window);
