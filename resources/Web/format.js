// Russian wording for numbers the launcher sends: sizes, speeds, durations.
(function () {
  "use strict";

  var Kavrel = (window.Kavrel = window.Kavrel || {});
  var MB = 1024 * 1024;
  var NBSP = "\u00a0";
  var THIN = "\u202f";

  function finite(value) {
    return typeof value === "number" && isFinite(value);
  }

  // "1 536,4": thousands grouped, decimal comma, as Russian text writes it.
  function decimal(value, digits) {
    var fixed = Math.abs(value).toFixed(digits);
    var parts = fixed.split(".");
    var whole = parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, THIN);
    var text = parts.length > 1 ? whole + "," + parts[1] : whole;
    return value < 0 ? "−" + text : text;
  }

  function megabytes(bytes) {
    return decimal(bytes / MB, 1);
  }

  function percent(fraction) {
    return Math.floor(fraction * 100) + NBSP + "%";
  }

  // Whole minutes are what a player cares about; seconds only while short.
  function duration(seconds) {
    if (!finite(seconds) || seconds < 60) return "меньше минуты";
    var minutes = Math.floor(seconds / 60);
    var hours = Math.floor(minutes / 60);
    minutes -= hours * 60;
    if (hours === 0) return minutes + NBSP + "мин";
    if (minutes === 0) return decimal(hours, 0) + NBSP + "ч";
    return decimal(hours, 0) + NBSP + "ч " + minutes + NBSP + "мин";
  }

  function remaining(seconds) {
    if (!finite(seconds) || seconds <= 0) return "";
    if (seconds < 60) return "меньше минуты";
    if (seconds < 3600) return Math.ceil(seconds / 60) + NBSP + "мин";
    return duration(seconds);
  }

  Kavrel.format = {
    finite: finite,
    decimal: decimal,
    megabytes: megabytes,
    percent: percent,
    duration: duration,
    remaining: remaining,
    NBSP: NBSP
  };
})();
