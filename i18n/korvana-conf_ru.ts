<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>COMDialog</name>
    <message>
        <source>Link settings</source>
        <translation>Параметры связи</translation>
    </message>
    <message>
        <source>Driver:</source>
        <translation>Драйвер:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <source>USB-Serial</source>
        <translation>USB-Serial</translation>
    </message>
    <message>
        <source>USB-HID</source>
        <translation>USB-HID</translation>
    </message>
    <message>
        <source>COM-port:</source>
        <translation>COM-порт:</translation>
    </message>
    <message>
        <source>After an upload, read the configuration back and compare it with what was written.</source>
        <translation>После записи считать конфигурацию обратно и сравнить с записанной.</translation>
    </message>
    <message>
        <source>Verify uploads</source>
        <translation>Проверять запись</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Reads, edits and writes the configuration of Korvana devices.</source>
        <translation>Считывает, изменяет и записывает конфигурацию устройств Korvana.</translation>
    </message>
    <message>
        <source>Send the device commands to a simulated device.</source>
        <translation>Выполнять команды меню «Устройство» на имитаторе устройства.</translation>
    </message>
    <message>
        <source>file</source>
        <translation>файл</translation>
    </message>
    <message>
        <source>Configuration file to open.</source>
        <translation>Открываемый файл конфигурации.</translation>
    </message>
    <message>
        <source>[file]</source>
        <translation>[файл]</translation>
    </message>
    <message>
        <source>Only one configuration file can be opened.</source>
        <translation>Можно открыть только один файл конфигурации.</translation>
    </message>
</context>
<context>
    <name>CompareDialog</name>
    <message>
        <source>Compare</source>
        <translation>Сравнение</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Переменная</translation>
    </message>
    <message>
        <source>Value here</source>
        <translation>Здесь</translation>
    </message>
    <message>
        <source>Value there</source>
        <translation>Там</translation>
    </message>
    <message>
        <source>Take selected values</source>
        <translation>Взять выбранные значения</translation>
    </message>
    <message>
        <source>No differences.</source>
        <translation>Различий нет.</translation>
    </message>
    <message>
        <source>Different values: %1. Only here: %2. Only there: %3.</source>
        <translation>Различных значений: %1. Только здесь: %2. Только там: %3.</translation>
    </message>
    <message>
        <source>(absent)</source>
        <translation>(нет)</translation>
    </message>
</context>
<context>
    <name>ConfFormat</name>
    <message>
        <source>Edit property value</source>
        <translation>Изменение значения параметра</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Incorrect format for time.</source>
        <translation>Неверный формат времени.</translation>
    </message>
    <message>
        <source>Incorrect format for IP address.</source>
        <translation>Неверный формат IP-адреса.</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>Files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>Can&apos;t open file.</source>
        <translation>Не удалось открыть файл.</translation>
    </message>
    <message>
        <source>File too large.</source>
        <translation>Файл слишком большой.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>выкл</translation>
    </message>
    <message>
        <source>on</source>
        <translation>вкл</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 байт</translation>
    </message>
    <message>
        <source>Not a number.</source>
        <translation>Не число.</translation>
    </message>
    <message>
        <source>Out of range (%1 to %2).</source>
        <translation>Вне допустимого диапазона (от %1 до %2).</translation>
    </message>
    <message>
        <source>A file value is given as @path.</source>
        <translation>Значение типа «файл» задаётся как @путь.</translation>
    </message>
    <message>
        <source>This variable has no value.</source>
        <translation>У этой переменной нет значения.</translation>
    </message>
    <message>
        <source>No such option; choose one of: %1.</source>
        <translation>Нет такого варианта; выберите один из: %1.</translation>
    </message>
    <message>
        <source>The format&apos;s encoding (%1) cannot hold %2.</source>
        <translation>Кодировка формата (%1) не может представить %2.</translation>
    </message>
    <message>
        <source>The image holds %1 bytes; format &apos;%2&apos; needs %3.</source>
        <translation>Образ содержит %1 байт; формату «%2» нужно %3.</translation>
    </message>
    <message>
        <source>The image&apos;s length field says %1 data bytes; format &apos;%2&apos; has %3.</source>
        <translation>Поле длины образа указывает %1 байт данных; в формате «%2» их %3.</translation>
    </message>
    <message>
        <source>The image&apos;s checksum (CRC) is wrong.</source>
        <translation>Неверная контрольная сумма (CRC) образа.</translation>
    </message>
</context>
<context>
    <name>ConfTree</name>
    <message>
        <source>Property</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Без имени</translation>
    </message>
</context>
<context>
    <name>ConversionReportDialog</name>
    <message>
        <source>Conversion report</source>
        <translation>Отчёт о преобразовании</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Изменение</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Переменная</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Было</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Стало</translation>
    </message>
    <message>
        <source>From %1 to %2: %3 carried, %4 altered, %5 dropped, %6 zeroed.</source>
        <translation>Из %1 в %2: перенесено %3, изменено %4, отброшено %5, обнулено %6.</translation>
    </message>
    <message>
        <source>altered</source>
        <translation>изменено</translation>
    </message>
    <message>
        <source>dropped</source>
        <translation>отброшено</translation>
    </message>
    <message>
        <source>zeroed</source>
        <translation>обнулено</translation>
    </message>
    <message>
        <source>zeroed (below minimum %1)</source>
        <translation>обнулено (меньше минимума %1)</translation>
    </message>
    <message>
        <source>zeroed (above maximum %1)</source>
        <translation>обнулено (больше максимума %1)</translation>
    </message>
</context>
<context>
    <name>DevIdDialog</name>
    <message>
        <source>Device Identification</source>
        <translation>Идентификация устройства</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>The device runs format &apos;%1&apos;; the configuration is of format &apos;%2&apos;.</source>
        <translation>Устройство работает с форматом «%1»; конфигурация имеет формат «%2».</translation>
    </message>
    <message>
        <source>The configuration takes %1 bytes; the device holds at most %2.</source>
        <translation>Конфигурация занимает %1 байт; устройство вмещает не более %2.</translation>
    </message>
    <message>
        <source>The port %1 could not be opened: %2.</source>
        <translation>Не удалось открыть порт %1: %2.</translation>
    </message>
    <message>
        <source>There is no permission to open the USB device %1: install the udev rules (70-korvana-conf.rules) and plug the device in again.</source>
        <translation>Нет прав на открытие USB-устройства %1: установите правила udev (70-korvana-conf.rules) и подключите устройство заново.</translation>
    </message>
    <message>
        <source>No device was found: no USB HID device of ours, and no serial port named &quot;Korvana USB&quot;.</source>
        <translation>Устройство не найдено: нет нашего USB HID-устройства и нет последовательного порта с именем «Korvana USB».</translation>
    </message>
    <message>
        <source>No USB HID device of ours was found.</source>
        <translation>Наше USB HID-устройство не найдено.</translation>
    </message>
    <message>
        <source>The device did not answer the identification request.</source>
        <translation>Устройство не ответило на запрос идентификации.</translation>
    </message>
    <message>
        <source>The device&apos;s password cannot be read or written over USB HID.</source>
        <translation>Пароль устройства нельзя прочитать или записать через USB HID.</translation>
    </message>
    <message>
        <source>The device did not take or answer a report.</source>
        <translation>Устройство не приняло отчёт или не ответило на него.</translation>
    </message>
    <message>
        <source>The connection to the device was lost.</source>
        <translation>Связь с устройством потеряна.</translation>
    </message>
    <message>
        <source>The device canceled the transfer.</source>
        <translation>Устройство прервало передачу.</translation>
    </message>
    <message>
        <source>The device sent a block out of sequence.</source>
        <translation>Устройство прислало блок не по порядку.</translation>
    </message>
    <message>
        <source>The device refused a block.</source>
        <translation>Устройство отвергло блок.</translation>
    </message>
    <message>
        <source>The device stopped answering during the transfer.</source>
        <translation>Устройство перестало отвечать во время передачи.</translation>
    </message>
    <message>
        <source>The device sent more than %1 bytes.</source>
        <translation>Устройство прислало больше %1 байт.</translation>
    </message>
    <message>
        <source>The device did not answer the password request.</source>
        <translation>Устройство не ответило на запрос пароля.</translation>
    </message>
</context>
<context>
    <name>FirmwareFile</name>
    <message>
        <source>The firmware file &apos;%1&apos; does not exist.</source>
        <translation>Файл прошивки «%1» не существует.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a file.</source>
        <translation>«%1» — не файл.</translation>
    </message>
    <message>
        <source>The firmware file &apos;%1&apos; cannot be read (%2).</source>
        <translation>Не удаётся прочитать файл прошивки «%1» (%2).</translation>
    </message>
    <message>
        <source>The firmware file &apos;%1&apos; is empty.</source>
        <translation>Файл прошивки «%1» пуст.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is no firmware image: it is shorter than a firmware header and its checksum (%2 bytes).</source>
        <translation>«%1» — не образ прошивки: он короче заголовка прошивки с контрольной суммой (%2 байта).</translation>
    </message>
    <message>
        <source>The firmware file &apos;%1&apos; is larger than a device accepts (%2 MB at most).</source>
        <translation>Файл прошивки «%1» больше, чем принимает устройство (не более %2 МБ).</translation>
    </message>
    <message>
        <source>The firmware file &apos;%1&apos; is damaged or no firmware image: its CRC does not match.</source>
        <translation>Файл прошивки «%1» повреждён или не является образом прошивки: CRC не совпадает.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is firmware for hardware &apos;%2&apos;, not for the device&apos;s hardware &apos;%3&apos;.</source>
        <translation>«%1» — прошивка для оборудования «%2», а не для оборудования устройства «%3».</translation>
    </message>
</context>
<context>
    <name>FormatDL</name>
    <message>
        <source>Downloading Format</source>
        <translation>Загрузка описания формата</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Загрузка...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Error creating file &apos;%1&apos;.</source>
        <translation>Ошибка создания файла «%1».</translation>
    </message>
</context>
<context>
    <name>FormatFetcher</name>
    <message>
        <source>The file %1 could not be created.</source>
        <translation>Не удалось создать файл %1.</translation>
    </message>
    <message>
        <source>The server %1 answered with HTTP status %2.</source>
        <translation>Сервер %1 ответил кодом HTTP %2.</translation>
    </message>
    <message>
        <source>The server %1 did not answer: %2.</source>
        <translation>Сервер %1 не ответил: %2.</translation>
    </message>
    <message>
        <source>The description is larger than %1 bytes.</source>
        <translation>Описание больше %1 байт.</translation>
    </message>
    <message>
        <source>The file %1 could not be written.</source>
        <translation>Не удалось записать файл %1.</translation>
    </message>
    <message>
        <source>The download was canceled.</source>
        <translation>Загрузка отменена.</translation>
    </message>
</context>
<context>
    <name>FormatStore</name>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Не удалось создать папку %1.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is no format id: it is not a plain file name.</source>
        <translation>«%1» не является идентификатором формата: это не простое имя файла.</translation>
    </message>
    <message>
        <source>%1 describes format &apos;%2&apos;, not &apos;%3&apos;.</source>
        <translation>%1 описывает формат «%2», а не «%3».</translation>
    </message>
    <message>
        <source>%1 is not a valid format description.</source>
        <translation>%1 не является правильным описанием формата.</translation>
    </message>
    <message>
        <source>Format &apos;%1&apos; is not found here.</source>
        <translation>Формат «%1» здесь не найден.</translation>
    </message>
    <message>
        <source>Format &apos;%1&apos; is not found here, and downloading it failed.</source>
        <translation>Формат «%1» здесь не найден, и загрузить его не удалось.</translation>
    </message>
    <message>
        <source>Format &apos;%1&apos; here is not usable.</source>
        <translation>Имеющийся здесь формат «%1» непригоден.</translation>
    </message>
    <message>
        <source>Format &apos;%1&apos; here is not usable, and downloading it failed.</source>
        <translation>Имеющийся здесь формат «%1» непригоден, и загрузить его не удалось.</translation>
    </message>
    <message>
        <source>%1 is not a configuration file of its format.</source>
        <translation>%1 не является файлом конфигурации своего формата.</translation>
    </message>
    <message>
        <source>%1 is not a configuration file: its root element is &lt;%2&gt;.</source>
        <translation>%1 не является файлом конфигурации: его корневой элемент — &lt;%2&gt;.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Korvana /// Device Configurator</source>
        <translation>Korvana /// Конфигуратор устройств</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Открыть</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <comment>File|Open</comment>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Сохранить</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <comment>File|Save</comment>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Save &amp;Binary</source>
        <translation>Сохранить в &amp;двоичном виде</translation>
    </message>
    <message>
        <source>Ctrl+B</source>
        <comment>File|SaveBin</comment>
        <translation>Ctrl+B</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>Ctrl+X</source>
        <comment>Exit</comment>
        <translation>Ctrl+X</translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation>&amp;Устройство</translation>
    </message>
    <message>
        <source>Read device &amp;ID</source>
        <translation>&amp;Идентификация устройства</translation>
    </message>
    <message>
        <source>Ctrl+I</source>
        <comment>Device|ID</comment>
        <translation>Ctrl+I</translation>
    </message>
    <message>
        <source>&amp;Download configuration</source>
        <translation>&amp;Считать конфигурацию</translation>
    </message>
    <message>
        <source>Ctrl+D</source>
        <comment>Device|Download</comment>
        <translation>Ctrl+D</translation>
    </message>
    <message>
        <source>&amp;Upload configuration</source>
        <translation>&amp;Записать конфигурацию</translation>
    </message>
    <message>
        <source>Ctrl+U</source>
        <comment>Device|Upload</comment>
        <translation>Ctrl+U</translation>
    </message>
    <message>
        <source>Update firmwa&amp;re</source>
        <translation>&amp;Обновить прошивку</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <comment>Device|Firmware</comment>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>&amp;Link settings</source>
        <translation>&amp;Параметры связи</translation>
    </message>
    <message>
        <source>Ctrl+C</source>
        <comment>Device|Link</comment>
        <translation>Ctrl+C</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Вопрос</translation>
    </message>
    <message>
        <source>Do you really want to exit ?</source>
        <translation>Вы действительно хотите выйти?</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>Открыть файл</translation>
    </message>
    <message>
        <source>Configuration files (*.xml)</source>
        <translation>Файлы конфигурации (*.xml)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Error loading file.</source>
        <translation>Ошибка загрузки файла.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>No configuration to save.</source>
        <translation>Нет конфигурации для сохранения.</translation>
    </message>
    <message>
        <source>Save file</source>
        <translation>Сохранить файл</translation>
    </message>
    <message>
        <source>Error saving file.</source>
        <translation>Ошибка сохранения файла.</translation>
    </message>
    <message>
        <source>Binary files (*.bin)</source>
        <translation>Двоичные файлы (*.bin)</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Передача данных</translation>
    </message>
    <message>
        <source>COM-port error.</source>
        <translation>Ошибка COM-порта.</translation>
    </message>
    <message>
        <source>Device not found.</source>
        <translation>Устройство не найдено.</translation>
    </message>
    <message>
        <source>File error.</source>
        <translation>Ошибка файла.</translation>
    </message>
    <message>
        <source>Protocol error.</source>
        <translation>Ошибка протокола обмена.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Transfer canceled.</source>
        <translation>Передача отменена.</translation>
    </message>
    <message>
        <source>Incompatible version of hardware/software.</source>
        <translation>Несовместимая версия аппаратного или программного обеспечения.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Неизвестная ошибка.</translation>
    </message>
    <message>
        <source>Hardware ID: %1
Software ID: %2
Software Version: %3
UUID: %4
Serial No: %5</source>
        <translation>Идентификатор оборудования: %1
Идентификатор ПО: %2
Версия ПО: %3
UUID: %4
Серийный номер: %5</translation>
    </message>
    <message>
        <source>Hardware ID: %1
Software ID: %2
Software Version: %3
Serial No: %4</source>
        <translation>Идентификатор оборудования: %1
Идентификатор ПО: %2
Версия ПО: %3
Серийный номер: %4</translation>
    </message>
    <message>
        <source>Can&apos;t get device descriptor.
No Internet connection ?</source>
        <translation>Не удалось получить описание формата устройства.
Нет подключения к Интернету?</translation>
    </message>
    <message>
        <source>Binary data format error.</source>
        <translation>Ошибка формата двоичных данных.</translation>
    </message>
    <message>
        <source>Transfer ok.</source>
        <translation>Передача успешно завершена.</translation>
    </message>
    <message>
        <source>No configuration to upload.</source>
        <translation>Нет конфигурации для записи.</translation>
    </message>
    <message>
        <source>Incompatible configuration.
Do you want to try to convert it to device&apos;s format ?</source>
        <translation>Конфигурация несовместима с устройством.
Попробовать преобразовать её в формат устройства?</translation>
    </message>
    <message>
        <source>Convertion failed.</source>
        <translation>Не удалось преобразовать конфигурацию.</translation>
    </message>
    <message>
        <source>Convertion finished.
Don&apos;t forget to check configuration before upload !</source>
        <translation>Преобразование завершено.
Не забудьте проверить конфигурацию перед записью!</translation>
    </message>
    <message>
        <source>Firmware files (*.fw)</source>
        <translation>Файлы прошивки (*.fw)</translation>
    </message>
    <message>
        <source>Canceling…</source>
        <translation>Отмена…</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 уже существует.
Заменить его?</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>Несохранённые изменения</translation>
    </message>
    <message>
        <source>Discard unsaved changes?</source>
        <translation>Отбросить несохранённые изменения?</translation>
    </message>
    <message>
        <source>The configuration has unsaved changes.</source>
        <translation>В конфигурации есть несохранённые изменения.</translation>
    </message>
    <message>
        <source>&amp;Recent files</source>
        <translation>&amp;Недавние файлы</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>&amp;Найти</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <comment>View|Find</comment>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>Show &amp;changed only</source>
        <translation>Только &amp;изменённые</translation>
    </message>
    <message>
        <source>Fi&amp;nd:</source>
        <translation>&amp;Найти:</translation>
    </message>
    <message>
        <source>Label, variable name or value</source>
        <translation>Название, имя переменной или значение</translation>
    </message>
    <message>
        <source>No configuration to compare.</source>
        <translation>Нет конфигурации для сравнения.</translation>
    </message>
    <message>
        <source>the device</source>
        <translation>устройством</translation>
    </message>
    <message>
        <source>Co&amp;mpare with file…</source>
        <translation>Сравнить с &amp;файлом…</translation>
    </message>
    <message>
        <source>Con&amp;vert to format…</source>
        <translation>&amp;Преобразовать в формат…</translation>
    </message>
    <message>
        <source>&amp;Compare with device</source>
        <translation>Сравнить с &amp;устройством</translation>
    </message>
    <message>
        <source>Compare with file</source>
        <translation>Сравнение с файлом</translation>
    </message>
    <message>
        <source>This configuration (format %1) compared with %2 (format %3).</source>
        <translation>Эта конфигурация (формат %1) в сравнении с %2 (формат %3).</translation>
    </message>
    <message>
        <source>No configuration to convert.</source>
        <translation>Нет конфигурации для преобразования.</translation>
    </message>
    <message>
        <source>Convert to format</source>
        <translation>Преобразование в формат</translation>
    </message>
    <message>
        <source>Format id:</source>
        <translation>Идентификатор формата:</translation>
    </message>
    <message>
        <source>The configuration was uploaded, but reading it back failed:
%1</source>
        <translation>Конфигурация записана, но считать её обратно не удалось:
%1</translation>
    </message>
    <message>
        <source>The device holds other values than were uploaded:</source>
        <translation>В устройстве другие значения, чем были записаны:</translation>
    </message>
    <message>
        <source>… and %1 more.</source>
        <translation>… и ещё %1.</translation>
    </message>
    <message>
        <source>%1: written %2, read back %3</source>
        <translation>%1: записано %2, считано %3</translation>
    </message>
    <message>
        <source>%1 (%2): written %3, read back %4</source>
        <translation>%1 (%2): записано %3, считано %4</translation>
    </message>
    <message>
        <source>A firmware update is running; exiting now can leave the device without working firmware.</source>
        <translation>Идёт обновление прошивки; выход сейчас может оставить устройство без рабочей прошивки.</translation>
    </message>
    <message>
        <source>A transfer with the device is running; exiting cancels it.</source>
        <translation>Идёт обмен с устройством; выход прервёт его.</translation>
    </message>
    <message>
        <source>%1: written %2, read back %3 (follows from the differences above)</source>
        <translation>%1: записано %2, считано %3 (следует из различий выше)</translation>
    </message>
    <message>
        <source>These settings hold characters that the format&apos;s encoding (%1) cannot hold; change them before the configuration goes to a device:
%2</source>
        <translation>Эти параметры содержат символы, которые кодировка формата (%1) не может представить; измените их, прежде чем конфигурация попадёт в устройство:
%2</translation>
    </message>
    <message>
        <source>%1 could not be read; its backup copy %2 was used instead.</source>
        <translation>Не удалось прочитать %1; вместо него использована резервная копия %2.</translation>
    </message>
    <message>
        <source>%1 could not be written: %2.</source>
        <translation>Не удалось записать %1: %2.</translation>
    </message>
    <message>
        <source>The configuration takes %1 bytes; a device holds at most %2.</source>
        <translation>Конфигурация занимает %1 байт; устройство вмещает не более %2.</translation>
    </message>
</context>
<context>
    <name>PassDialog</name>
    <message>
        <source>Device Password</source>
        <translation>Пароль устройства</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Сгенерировать</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Password uploaded.</source>
        <translation>Пароль записан в устройство.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Password upload failed.</source>
        <translation>Не удалось записать пароль в устройство.</translation>
    </message>
</context>
<context>
    <name>WholeFile</name>
    <message>
        <source>it is a folder</source>
        <translation>это папка</translation>
    </message>
</context>
<context>
    <name>XmlFile</name>
    <message>
        <source>%1 is not a well-formed XML file: %2.</source>
        <translation>%1 не является правильным XML-файлом: %2.</translation>
    </message>
    <message>
        <source>%1 is not a well-formed XML file: %2 at line %3, column %4.</source>
        <translation>%1 не является правильным XML-файлом: %2 в строке %3, столбце %4.</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2.</source>
        <translation>Не удалось открыть %1: %2.</translation>
    </message>
    <message>
        <source>%1 could not be written: %2.</source>
        <translation>Не удалось записать %1: %2.</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>это папка</translation>
    </message>
    <message>
        <source>its backup copy %1 is a folder</source>
        <translation>его резервная копия %1 — папка</translation>
    </message>
</context>
</TS>
