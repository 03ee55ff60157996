/*
 * Holds one short passage per language as UTF-8 text for tests to measure, English having two.
 * Each passage is built from adjacent literals that the compiler joins with nothing between them,
 * and its only line break is the "\n" at its end. The strings are const at namespace scope, so
 * every source file that includes this gets its own copies.
 */
#pragma once

// Clean prose in several languages and scripts, shared by the tests of the
// measures.

#include <string>

// Pure ASCII, so its byte count equals its character count.
const std::string kEnglish =
    "The committee met on Tuesday to discuss the annual budget and the plans for the new "
    "library. Several members argued that the building should be finished before winter, "
    "while others preferred to wait until the funding was certain. After a long debate the "
    "chair proposed a compromise: work would begin in the spring, and the council would "
    "review the costs every month. The proposal was accepted by a clear majority, and the "
    "meeting ended shortly after nine in the evening.\n";

// Can be appended to kEnglish as it is, since that passage already ends in a line break.
const std::string kMoreEnglish =
    "In the autumn the river rose higher than anyone in the village could remember. Farmers "
    "moved their animals to the hills, and the school was closed for a week while volunteers "
    "filled sandbags along the banks. When the water finally fell, the roads were covered "
    "with mud and broken branches, but no house had been lost.\n";

// Umlauts and ß take two bytes each: "Brücke" is six letters but seven bytes.
const std::string kGerman =
    "Die Stadtverwaltung hat am Dienstag beschlossen, die alte Brücke über den Fluss zu "
    "erneuern. Die Arbeiten sollen im nächsten Frühjahr beginnen und etwa zwei Jahre dauern. "
    "Während dieser Zeit müssen die Bürger einen Umweg über die neue Straße im Norden "
    "nehmen. Viele Anwohner begrüßen die Entscheidung, weil die Brücke seit Jahren in einem "
    "schlechten Zustand ist und der Verkehr immer weiter zunimmt. Der Bürgermeister "
    "versprach, die Kosten genau zu prüfen.\n";

const std::string kFrench =
    "Le conseil municipal a décidé mardi de rénover le vieux pont qui traverse la rivière. "
    "Les travaux commenceront au printemps prochain et dureront environ deux ans. Pendant "
    "cette période, les habitants devront emprunter une nouvelle route au nord de la ville. "
    "Beaucoup de riverains saluent cette décision, car le pont est en mauvais état depuis "
    "des années et la circulation ne cesse pas de augmenter. Le maire a promis de surveiller "
    "les dépenses chaque mois.\n";

// Each Cyrillic letter takes two bytes while blanks and stops take one, so "мост" is four letters
// in eight bytes.
const std::string kRussian =
    "Городской совет во вторник решил отремонтировать старый мост через реку. Работы "
    "начнутся следующей весной и продлятся около двух лет. В это время жителям придётся "
    "ездить по новой дороге на севере города. Многие жители поддерживают это решение, "
    "потому что мост уже много лет находится в плохом состоянии, а движение постоянно "
    "растёт. Мэр пообещал каждый месяц проверять расходы и сообщать о них совету.\n";

// Has no blanks, so the pieces must join without one, and splitting at whitespace yields a single
// run.
const std::string kChinese =
    "市议会星期二决定翻修横跨河流的旧桥。工程将于明年春天开始，预计持续大约两年。在此期间，"
    "居民必须绕道城市北部的新路。许多居民欢迎这一决定，因为这座桥多年来状况不佳，交通量也在不断"
    "增加。市长承诺每个月检查开支。\n";

// The bracketed part is deliberate in form: under Unicode word rules an underscore or a full stop
// between letters does not end a word, so "다리_상태" stays one word of five code points and "교통량.증가"
// one of six.
const std::string kKorean =
    "시의회는 화요일에 강을 가로지르는 오래된 다리를 고치기로 결정했다. 공사는 내년 봄에 시작되어 "
    "약 2년 동안 계속될 예정이다. 그동안 주민들은 도시 북쪽의 새 도로를 이용해야 한다. 많은 "
    "주민들이 이 결정을 환영했다(다리_상태, 교통량.증가).\n";

// ICU's dictionary cuts many of its particles and kana out as words of one
// letter, side by side with no blank between.
const std::string kJapanese =
    "市議会は火曜日に、川に架かる古い橋を改修することを決めた。工事は来年の春に始まり、およそ二年"
    "かかる見込みだ。その間、住民は町の北にある新しい道を通らなければならない。"
    "多くの住民はこの決定を歓迎している。"
    "橋は何年も前から傷んでおり、交通量も増え続けているからだ。\n";

// Stored in reading order though displayed right to left; the blank ending a piece keeps the words
// on either side apart.
const std::string kArabic =
    "قرر مجلس المدينة يوم الثلاثاء تجديد الجسر القديم الذي يعبر النهر. ستبدأ الأعمال في الربيع "
    "المقبل وتستمر حوالي عامين. خلال هذه الفترة سيتعين على السكان استخدام طريق جديد في شمال "
    "المدينة. رحب كثير من السكان بهذا القرار لأن الجسر في حالة سيئة منذ سنوات.\n";
