// The change tracker form: the prompt in the new stored list's name is
// cleared when the field is first entered, so that it is not saved by
// accident, and a delete is asked about first (the stored list stays).
(function () {
  'use strict';

  var PROMPT = '*Enter New ACL Name*';

  function setup() {
    var listName = document.getElementById('mListName');
    if (listName) {
      listName.addEventListener('focus', function () {
        if (listName.value === PROMPT) listName.value = '';
      });
    }
    var remove = document.getElementById('delete');
    if (remove) {
      remove.addEventListener('click', function (event) {
        if (!window.confirm('Delete this change tracker? The stored ACL stays.')) event.preventDefault();
      });
    }
  }

  document.addEventListener('DOMContentLoaded', setup);
})();
