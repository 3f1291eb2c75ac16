# Writes the SQL of a deterministic benchmark data set to standard output:
#   awk -v count=20 -f bench/seed.awk
# `count` active articles (and two drafts that no public page shows), eight tags and the links
# between them. Bodies are about 6 KB of Russian prose with headings, lists, code and links, so
# that the pages weigh what a real blog's pages weigh. The same count always gives the same bytes
# on any machine: the generator is its own Park-Miller generator, not awk's rand().
BEGIN {
  if (count == "") count = 20
  seed = 20240601

  ntags = split("C++|Базы данных|Веб|Алгоритмы|Linux|Сети|Тестирование|Производительность", tag_names, "|")
  split("cpp|databases|web|algorithms|linux|networking|testing|performance", tag_urls, "|")

  nsubjects = split("пул соединений|планировщик запросов|сборщик мусора|кеш страниц|парсер HTTP|" \
    "журнал транзакций|индекс B-дерева|шаблонизатор|балансировщик нагрузки|очередь сообщений|" \
    "аллокатор памяти|счётчик ссылок|таймер ожидания|поток ввода-вывода|разбор аргументов", subjects, "|")
  nsentences = split( \
    "Начнём с простого вопроса: что на самом деле происходит, когда %s получает первый запрос?|" \
    "Ответ оказался сложнее, чем казалось на первый взгляд, и потребовал нескольких вечеров с профилировщиком.|" \
    "Сначала мы измерили всё, что можно измерить, и только потом стали что-то менять.|" \
    "Когда %s работает под нагрузкой, каждая лишняя копия данных превращается в заметные миллисекунды.|" \
    "Оказалось, что большая часть времени уходит не на полезную работу, а на ожидание блокировки.|" \
    "Хорошая новость в том, что исправление заняло всего несколько строк.|" \
    "Плохая новость: эти строки пришлось искать почти неделю.|" \
    "В документации об этом сказано одной фразой, которую легко пропустить.|" \
    "Мы переписали %s так, чтобы он не выделял память на каждом шаге.|" \
    "Тесты прошли с первого раза, что само по себе должно было насторожить.|" \
    "На следующий день выяснилось, что один из тестов ничего не проверял.|" \
    "После исправления задержка на девяносто девятом процентиле упала почти вдвое.|" \
    "Стоит помнить, что %s ведёт себя по-разному на одном ядре и на шестнадцати.|" \
    "Никакая оптимизация не стоит того, чтобы ради неё терять корректность.|" \
    "Если вы дочитали до этого места, значит, тема вам действительно интересна.|" \
    "Ниже приведён небольшой пример, который показывает суть проблемы.|" \
    "Обратите внимание на порядок операций: он здесь важнее, чем кажется.|" \
    "Ошибка проявлялась только под нагрузкой и только по вторникам, как шутили коллеги.|" \
    "Чтобы её воспроизвести, пришлось написать отдельный стенд с тысячей соединений.|" \
    "В итоге %s стал проще, быстрее и понятнее для тех, кто придёт после нас.|" \
    "Каждое изменение мы проверяли на одном и том же наборе данных, чтобы сравнение было честным.|" \
    "Профилировщик показал горячую точку там, где её никто не ждал.|" \
    "Иногда самый быстрый код — тот, который вообще не выполняется.|" \
    "Разница между хорошей и плохой системой часто видна только в крайних случаях.", sentences, "|")
  nheadings = split("Постановка задачи|Первые измерения|Что показал профилировщик|Неожиданная находка|" \
    "Исправление|Проверка под нагрузкой|Подводные камни|Выводы", headings, "|")
  ncode = split("std::vector&lt;Request&gt; batch;\nbatch.reserve(64);|" \
    "SELECT id, title FROM article\nWHERE is_active\nORDER BY publish_time DESC;|" \
    "for (auto&amp; item : items) {\n  out.append(item.text);\n}|" \
    "$ taskset -c 0,1 ./server --port 8080", code, "|")

  print "BEGIN;"
  print "INSERT INTO tag (tag, url) VALUES"
  for (t = 1; t <= ntags; t++) {
    printf "  ('%s', '%s')%s\n", tag_names[t], tag_urls[t], t < ntags ? "," : ";"
  }

  total = count + 2
  for (a = 1; a <= total; a++) {
    active = a <= count
    subject = subjects[pick(nsubjects)]
    title = title_for(a, subject)
    url = sprintf("article-%04d", a)
    # One article a day going back from a fixed date, newest first by number.
    day = 19000 + total - a
    image = pick(3) == 1 ? "NULL" : sprintf("'/img/covers/%04d.jpg'", a)
    preview = sprintf("Как %s ведёт себя под нагрузкой, что показал профилировщик и какие выводы " \
      "мы сделали.", subject)
    body = article_body(subject)
    printf "INSERT INTO article (url, publish_time, title, image, text, preview_text, meta_keywords, " \
      "meta_desc, is_active) VALUES ('%s', DATE '1970-01-01' + %d, '%s', %s, '%s', '%s', '%s', '%s', %s);\n",
      url, day, title, image, body, preview, "программирование, " subject ", блог",
      "Статья о том, как устроен " subject, active ? "true" : "false"
  }

  # Every article is filed under one to three tags.
  print "INSERT INTO article_tag (article_id, tag_id) SELECT a.id, t.id FROM (VALUES"
  first = 1
  for (a = 1; a <= total; a++) {
    n = pick(3)
    delete used
    for (k = 0; k < n; k++) {
      t = pick(ntags)
      if (t in used) continue
      used[t] = 1
      printf "%s('article-%04d', '%s')", first ? "  " : ",\n  ", a, tag_urls[t]
      first = 0
    }
  }
  print ") AS link (article, tag) JOIN article a ON a.url = link.article JOIN tag t ON t.url = link.tag;"
  print "COMMIT;"
}

# The next number of the sequence, 1..n.
function pick(n) {
  seed = (seed * 16807) % 2147483647
  return seed % n + 1
}

function sentence(subject) {
  return sprintf(sentences[pick(nsentences)], subject)
}

function title_for(a, subject,   k) {
  k = pick(4)
  if (k == 1) return "Как устроен " subject
  if (k == 2) return "Заметки о том, как ускорить " subject
  if (k == 3) return subject ": ошибки и их исправление"
  return "Разбираем " subject " по частям, часть " a
}

function paragraph(subject,   n, i, text) {
  n = 3 + pick(3)
  text = "<p>"
  for (i = 0; i < n; i++) text = text (i ? " " : "") sentence(subject)
  return text "</p>"
}

function article_body(subject,   text, section, i) {
  text = paragraph(subject)
  for (section = 1; section <= 3; section++) {
    text = text "<h2>" headings[pick(nheadings)] "</h2>" paragraph(subject)
    if (section == 2) {
      text = text "<pre><code>" code[pick(ncode)] "</code></pre>"
    }
    if (section == 3) {
      text = text "<ul>"
      for (i = 0; i < 3; i++) text = text "<li>" sentence(subject) "</li>"
      text = text "</ul>"
    }
    text = text "<p>Подробнее — в <a href=\"/article/article-" sprintf("%04d", pick(count)) \
      "\">соседней статье</a> и в <a href=\"/tag/" tag_urls[pick(ntags)] "\">статьях с тем же тегом</a>.</p>"
    text = text paragraph(subject)
  }
  return text
}
