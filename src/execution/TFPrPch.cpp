/*
 * Sets up the station test window: menus, the device line, the check list, run buttons, the
 * results table, the log and picture area, and the setpoint and service pages. Every action,
 * button and timer is wired to a handler method. On the first showing, FormShow runs StartUp
 * (start window, channel opening, module start, status timer) and then the tag dialog, which leads
 * to Preparation or to shutdown. table_ is the model behind the Tabl1 view: RefreshTableRow copies
 * it into the view, and only column 4 of editableRow_ can be edited there and is written back. A
 * close request becomes a shutdown until termination is requested.
 */
#include "execution/TFPrPch.h"

#include "execution/ScriptFindingsWindow.h"

#include <QAction>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <clocale>

#include "execution/Globals.h"
#include "platform/Termination.h"
#include "link/CommandCatalogue.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "rsmanager/RsErrors.h"
#include "records/TBirka.h"
#include "records/TFLog.h"
#include "eeprom/TFPzu.h"
#include "execution/StatePages.h"

namespace {

// Converts UTF-8 literals, so the Cyrillic captions are shown as written.
QString U(const char* s) { return QString::fromUtf8(s); }

// Gives each button an object name together with its caption, so it can be found by name later.
QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

TFPrPch::TFPrPch(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FPrPch");
    setWindowTitle(U("Проверка станции"));
    resize(1280, 860);
    WorkDir = platform::CurrentDirectory();
    run_.SetRecorder(&recorder_);
    // Values go to the screen, the protocol and the station with a point, whatever the desktop's locale.
    std::setlocale(LC_NUMERIC, "C");
    // The EEPROM image is loaded before its address is handed out. The interpreter and the decoder
    // share this one image, which the window owns.
    pzu_.Load(platform::JoinPath(WorkDir, "data\\pzu.ini"));
    interpreter_.SetPzuImage(&pzu_);
    interpreter_.SetPictureBase(WorkDir);
    decoder_.SetPzuImage(&pzu_);

    auto* central = new QWidget(this);
    // BuildRunControls creates every widget that the following lines use, including the status
    // labels' neighbours, the buttons measured by KeepWidthsDuringRun, Tabl1, rbAutopilotOn and
    // StatePages, so it must come first.
    BuildRunControls(central);
    setCentralWidget(central);
    for (auto& p : panels_) {
        p = new QLabel(this);
        // A long text is cut, not allowed to widen the window.
        p->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Each status panel gets stretch 1, so the panels share the free width equally.
        statusBar()->addWidget(p, 1);
    }
    lbLastCommand_ = new QLabel(this);
    lbLastCommand_->setObjectName("lbLastCommand");
    lbLastCommand_->setToolTip(QString::fromUtf8("Время последней команды станции"));
    statusBar()->addPermanentWidget(lbLastCommand_);
    lbRecords = new QLabel(this);
    lbRecords->setObjectName("lbRecords");
    lbRecords->setStyleSheet("QLabel { color: #d02020; }");
    lbRecords->hide();
    statusBar()->addPermanentWidget(lbRecords);
    lbRecordsPending = new QLabel(this);
    lbRecordsPending->setObjectName("lbRecordsPending");
    lbRecordsPending->hide();
    statusBar()->addPermanentWidget(lbRecordsPending);
    KeepWidthsDuringRun();
    // From now on, any change to a table_ row repaints that view row. The call with -1 then builds
    // the view from the table as it is.
    table_.SetChangeListener([this](int row) { RefreshTableRow(row); });
    RefreshTableRow(-1);
    ConnectTimers();

    SetStatus("Ждите... Идет начальный цикл обмена...", StatusColour::Green);
    // Switching the autopilot on does not start TimerClicker; only switching it off acts, by
    // stopping it.
    rbAutopilotOn->setChecked(true);
    StatePages->hide();
    // Selection, start and the error button stay disabled until the run's setup enables them.
    SetSelectionEnabled(false);
    SetStartEnabled(false);
    SetErrorEnabled(false);
    HideProgress();
}

TFPrPch::~TFPrPch() = default;

void TFPrPch::BuildRunControls(QWidget* central) {
    // Menu and actions.
    auto action = [this](const char* name, const char* caption) {
        auto* a = new QAction(U(caption), this);
        a->setObjectName(name);
        return a;
    };
    aSelectComplite = action("aSelectComplite", "Выбор тестов сделан");
    aFullChekit = action("aFullChekit", "Полная проверка");
    aMenuDeselect = action("aMenuDeselect", "Снять выделение");
    aAbort = action("aAbort", "Прервать проверку и показать протокол");
    aNewDevice = action("aNewDevice", "Новая проверка");
    aShowNewProtocol = action("aShowNewProtocol", "Сфорировать протокол испытаний");
    aExit = action("aExit", "Выход");
    aCheckScript = action("aCheckScript", "Проверить сценарий...");
    aTimerClickerOff = action("aTimerClickerOff", "");
    aRequestParam = action("aRequestParam", "Запрос параметров ПЧ");
    aResetPupch = action("aResetPupch", "Программный сброс ПЧ");
    aAllContactorsOff = action("aAllContactorsOff", "Обесточить станцию");
    miNewDevice = action("miNewDevice", "Новое устройство ");
    miPzu = action("miPzu", "ПЗУ");
    miInternalState = action("miInternalState", "Внунтреннее состояние ПЧ");
    miLogicalNumber = action("miLogicalNumber", "Логический номер");
    aAbout = action("aAbout", "О программе");
    aSaveJournal = action("aSaveJournal", "Сохранить журнал...");
    aStatistics = action("aStatistics", "Статистика испытаний...");
    // This action is in no menu; it is added to the window itself so it can still be triggered.
    addAction(aTimerClickerOff);

    QMenu* run = menuBar()->addMenu(U("Проверка"));
    for (QAction* a : {aSelectComplite, aFullChekit, aMenuDeselect, aAbort, aNewDevice, miNewDevice,
                       aShowNewProtocol, aCheckScript, aStatistics})
        run->addAction(a);
    run->addSeparator();
    run->addAction(aExit);
    QMenu* station = menuBar()->addMenu(U("Станция"));
    for (QAction* a : {aRequestParam, aResetPupch, aAllContactorsOff, miPzu, miInternalState, miLogicalNumber})
        station->addAction(a);
    station->addSeparator();
    station->addAction(aSaveJournal);
    // journal_ is read when the action fires, not when it is connected.
    connect(aSaveJournal, &QAction::triggered, this, [this] { SaveJournalAsked(this, *journal_); });
    menuBar()->addMenu(U("Справка"))->addAction(aAbout);

    connect(aSelectComplite, &QAction::triggered, this, [this] { BtOKClick(); });
    connect(aCheckScript, &QAction::triggered, this, [this] {
        CheckScriptFromMenu(platform::JoinPath(WorkDir, "scn"), platform::JoinPath(WorkDir, "data"), this);
    });
    connect(aStatistics, &QAction::triggered, this, [this] {
        // Statistics and About are optional shell hooks, and nothing happens when they are not
        // set.
        if (shell_.showStatistics) shell_.showStatistics(this);
    });
    connect(aFullChekit, &QAction::triggered, this, [this] { aFullChekitExecute(); });
    connect(aMenuDeselect, &QAction::triggered, this, [this] { aMenuDeselectExecute(); });
    connect(aAbort, &QAction::triggered, this, [this] { aAbortExecute(); });
    connect(aNewDevice, &QAction::triggered, this, [this] { aNewDeviceExecute(); });
    connect(miNewDevice, &QAction::triggered, this, [this] { miNewDeviceClick(); });
    connect(aShowNewProtocol, &QAction::triggered, this, [this] { aShowNewProtocolExecute(); });
    connect(aExit, &QAction::triggered, this, [this] { aExitExecute(); });
    connect(aTimerClickerOff, &QAction::triggered, this, [this] { aTimerClickerOffExecute(); });
    connect(aRequestParam, &QAction::triggered, this, [this] { aRequestParamExecute(); });
    connect(aResetPupch, &QAction::triggered, this, [this] { aResetPupchExecute(); });
    connect(aAllContactorsOff, &QAction::triggered, this, [this] { aAllContactorsOffExecute(); });
    connect(miPzu, &QAction::triggered, this, [this] { miPzuClick(); });
    connect(miInternalState, &QAction::triggered, this, [this] { miInternalStateClick(); });
    connect(miLogicalNumber, &QAction::triggered, this, [this] { miLogicalNumberClick(); });
    connect(aAbout, &QAction::triggered, this, [this] {
        if (shell_.showAbout) shell_.showAbout();
    });

    // Device line: name, serial number and the three coefficients.
    auto* device = new QHBoxLayout;
    // The lambda captures by reference, so it can only be used while this function runs. Each call
    // adds a caption and a read-only field to the device line.
    auto field = [&](QLineEdit*& e, const char* name, const char* label, int width) {
        device->addWidget(new QLabel(U(label), central));
        e = new QLineEdit(central);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setMaximumWidth(width);
        device->addWidget(e);
    };
    field(edDevice, "edDevice", "Устройство", 260);
    field(edSerial, "edSerial", "Зав. №", 120);
    field(edKUin, "edKUin", "K Uвх", 90);
    field(edKIout, "edKIout", "K Iвых", 90);
    field(edKUout, "edKUout", "K Uвых", 90);
    device->addStretch();

    // Check selection.
    auto* selection = new QGroupBox(U("Выбор проверок"), central);
    auto* sl = new QVBoxLayout(selection);
    ListProv = new QListWidget(selection);
    ListProv->setObjectName("ListProv");
    BtOK = Button("BtOK", "Выбор сделан", selection);
    btSelectAll = Button("btSelectAll", "Выбрать все тесты [ v ]", selection);
    btDeselectAll = Button("btDeselectAll", "Снять выделение", selection);
    sl->addWidget(ListProv, 1);
    for (QWidget* w : {static_cast<QWidget*>(btSelectAll), static_cast<QWidget*>(btDeselectAll),
                       static_cast<QWidget*>(BtOK)})
        sl->addWidget(w);
    // Tab goes down the panel as it is drawn, then on to the start button.
    setTabOrder(ListProv, btSelectAll);
    setTabOrder(btSelectAll, btDeselectAll);
    setTabOrder(btDeselectAll, BtOK);
    connect(BtOK, &QPushButton::clicked, this, [this] { BtOKClick(); });
    connect(btSelectAll, &QPushButton::clicked, this, [this] { aFullChekitExecute(); });
    connect(btDeselectAll, &QPushButton::clicked, this, [this] { aMenuDeselectExecute(); });

    // Run controls.
    STPan3 = new QLabel(central);
    STPan3->setObjectName("STPan3");
    STPan3->setWordWrap(true);
    STPan3->setMinimumHeight(48);
    STPan3->setAutoFillBackground(true);
    lbCurrentTest = new QLabel(central);
    lbCurrentTest->setObjectName("lbCurrentTest");
    QFont bold = lbCurrentTest->font();
    bold.setBold(true);
    lbCurrentTest->setFont(bold);
    lbRunProgress = new QLabel(central);
    lbRunProgress->setObjectName("lbRunProgress");
    lbRunProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    BitBtn1 = Button("BitBtn1", "Начать!", central);
    setTabOrder(BtOK, BitBtn1);
    BitBtn3 = Button("BitBtn3", "Ошибка", central);
    bbtAbort = Button("bbtAbort", "Прервать проверку", central);
    sbtAutomatOff = Button("sbtAutomatOff", "Выключить АВТОМАТ", central);
    btAllContactorsOff = Button("btAllContactorsOff", "Обесточить станцию", central);
    rbAutopilotOn = new QRadioButton(U("вкл"), central);
    rbAutopilotOn->setObjectName("rbAutopilotOn");
    rbAutopilotOff = new QRadioButton(U("выкл"), central);
    rbAutopilotOff->setObjectName("rbAutopilotOff");
    ProgressBar = new QProgressBar(central);
    ProgressBar->setObjectName("ProgressBar");
    auto* buttons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{BitBtn1, BitBtn3, bbtAbort})
        buttons->addWidget(w);
    buttons->addStretch();
    // The stand's own controls on a row of their own: one row of all of them would make the
    // window wider than a stand PC's screen.
    auto* standButtons = new QHBoxLayout;
    standButtons->addWidget(sbtAutomatOff);
    standButtons->addWidget(btAllContactorsOff);
    standButtons->addWidget(new QLabel(U("Автопилот:"), central));
    standButtons->addWidget(rbAutopilotOn);
    standButtons->addWidget(rbAutopilotOff);
    standButtons->addStretch();
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(bbtAbort, &QPushButton::clicked, this, [this] { aAbortExecute(); });
    connect(sbtAutomatOff, &QPushButton::clicked, this, [this] { sbtAutomatOffClick(); });
    connect(btAllContactorsOff, &QPushButton::clicked, this, [this] { aAllContactorsOffExecute(); });
    connect(rbAutopilotOff, &QRadioButton::toggled, this, [this](bool on) {
        if (on) TimerClicker.stop();
    });

    // The view has one row fewer than the model, because model row 0 holds the header.
    Tabl1 = new QTableWidget(TResultsTable::kInitialRows - 1, TResultsTable::kColumns, central);
    Tabl1->setObjectName("Tabl1");
    QStringList headers;
    for (const char* h : TResultsTable::kHeaders) headers << U(h);
    Tabl1->setHorizontalHeaderLabels(headers);
    Tabl1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Tabl1->setSelectionMode(QAbstractItemView::SingleSelection);
    // What the operator types into the one editable cell is the row's measured value.
    connect(Tabl1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // View row r is model row r + 1. Only the editable row's column 4 is copied back into
        // table_, and RefreshTableRow blocks signals so its own writes never arrive here.
        if (item->column() == 4 && item->row() + 1 == editableRow_)
            table_.SetCell(4, editableRow_, item->text().toStdString());
    });

    // Exchange log with its buttons, and the step picture in its place.
    MemoLog = new QPlainTextEdit(central);
    MemoLog->setObjectName("MemoLog");
    MemoLog->setReadOnly(true);
    // Past 5000 lines, the oldest log lines are dropped.
    MemoLog->setMaximumBlockCount(5000);
    // The log follows its end unless the operator scrolled up to read; scrolling back to the
    // end follows again. A range change (new lines, the log shown again after a picture)
    // keeps a following log at its end.
    QScrollBar* logBar = MemoLog->verticalScrollBar();
    // setValue at 978 does not raise actionTriggered, so only the operator's own scrolling changes
    // logFollows_.
    connect(logBar, &QAbstractSlider::actionTriggered, this,
            [this, logBar](int) { logFollows_ = logBar->sliderPosition() >= logBar->maximum(); });
    connect(logBar, &QAbstractSlider::rangeChanged, this, [this, logBar](int, int max) {
        if (logFollows_) logBar->setValue(max);
    });
    ImagePicture = new QLabel(central);
    ImagePicture->setObjectName("ImagePicture");
    ImagePicture->setAlignment(Qt::AlignCenter);
    ImagePicture->hide();
    btMonitor = Button("btMonitor", "Выкл.монитор", central);
    btShowExchange = Button("btShowExchange", "Только текст", central);
    btClearLog = Button("btClearLog", "Очистить", central);
    btRs1Show = Button("btRs1Show", "COM1", central);
    btRs2Show = Button("btRs2Show", "COM2", central);
    auto* logButtons = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btMonitor, btShowExchange, btClearLog, btRs1Show, btRs2Show})
        logButtons->addWidget(w);
    logButtons->addStretch();
    connect(btMonitor, &QPushButton::clicked, this, [this] { btMonitorClick(); });
    connect(btShowExchange, &QPushButton::clicked, this, [this] { btShowExchangeClick(); });
    connect(btClearLog, &QPushButton::clicked, this, [this] { MemoLog->clear(); });
    connect(btRs1Show, &QPushButton::clicked, this, [this] {
        // Channel windows may be null, and then their buttons do nothing.
        if (windows_.CustomComm1) windows_.CustomComm1->show();
    });
    connect(btRs2Show, &QPushButton::clicked, this, [this] {
        if (windows_.RS2) windows_.RS2->show();
    });

    // Right side: setpoints and service, and the internal state pages below them.
    ServicePages = new QTabWidget(central);
    ServicePages->setObjectName("ServicePages");
    ServicePages->addTab(BuildSetpointPage(), U("Уставки ПЧ"));
    ServicePages->addTab(BuildServicePage(), U("Сервис"));
    StatePages = new TStatePages(central);

    auto* runColumn = new QVBoxLayout;
    runColumn->addWidget(STPan3);
    // One line for the check's title and the run's progress, so the buttons below keep their place.
    auto* titleLine = new QHBoxLayout;
    titleLine->addWidget(lbCurrentTest, 1);
    titleLine->addWidget(lbRunProgress);
    runColumn->addLayout(titleLine);
    runColumn->addLayout(buttons);
    runColumn->addLayout(standButtons);
    runColumn->addWidget(ProgressBar);
    runColumn->addWidget(Tabl1, 3);
    runColumn->addLayout(logButtons);
    runColumn->addWidget(MemoLog, 2);
    runColumn->addWidget(ImagePicture, 2);
    auto* rightColumn = new QVBoxLayout;
    rightColumn->addWidget(ServicePages);
    rightColumn->addWidget(StatePages, 1);
    rightColumn->addStretch();

    // The three columns share the width in the ratio 2 : 5 : 4.
    auto* columns = new QHBoxLayout;
    columns->addWidget(selection, 2);
    columns->addLayout(runColumn, 5);
    columns->addLayout(rightColumn, 4);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(device);
    layout->addLayout(columns, 1);
}

QWidget* TFPrPch::BuildSetpointPage() {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    // Read-back label i is placed in column 2 of grid row row. Labels 2 to 4 (time, date, year)
    // have no editor next to them.
    auto readBack = [&](int i, int row) {
        lbReadBack[i] = new QLabel(page);
        lbReadBack[i]->setObjectName(QString("lbReadBack%1").arg(i));
        lbReadBack[i]->setStyleSheet("color: navy");
        g->addWidget(lbReadBack[i], row, 2);
    };
    auto text = [&](const char* name, const char* value) {
        auto* e = new QLineEdit(U(value), page);
        e->setObjectName(name);
        e->setMaximumWidth(90);
        return e;
    };
    edRotationSpeed = text("edRotationSpeed", "250");
    cbInstantTrip = new QComboBox(page);
    cbInstantTrip->setObjectName("cbInstantTrip");
    cbInstantTrip->addItems({U("Выкл"), U("Вкл")});
    cbConstruction = new QComboBox(page);
    cbConstruction->setObjectName("cbConstruction");
    cbConstruction->addItems({U("новая"), U("старая")});
    edTransformerVoltage = text("edTransformerVoltage", "380");
    cbPacket = new QComboBox(page);
    cbPacket->setObjectName("cbPacket");
    cbPacket->addItems({"1", "2", "3"});
    auto* btRotationSpeed = Button("btRotationSpeed", "Обороты", page);
    auto* btInstantTrip = Button("btInstantTrip", "Мгнов. откл. по току", page);
    g->addWidget(btRotationSpeed, 0, 0);
    g->addWidget(edRotationSpeed, 0, 1);
    readBack(0, 0);
    g->addWidget(btInstantTrip, 1, 0);
    g->addWidget(cbInstantTrip, 1, 1);
    readBack(1, 1);
    const char* labels[] = {"Время", "Дата", "Год"};
    for (int i = 0; i < 3; ++i) {
        g->addWidget(new QLabel(U(labels[i]), page), 2 + i, 0);
        readBack(2 + i, 2 + i);
    }
    g->addWidget(new QLabel(U("Вариант конструкции"), page), 5, 0);
    g->addWidget(cbConstruction, 5, 1);
    readBack(5, 5);
    g->addWidget(new QLabel(U("Напряж. трансф-ра"), page), 6, 0);
    g->addWidget(edTransformerVoltage, 6, 1);
    readBack(6, 6);
    g->addWidget(new QLabel(U("Пакет настроек"), page), 7, 0);
    g->addWidget(cbPacket, 7, 1);
    readBack(7, 7);
    auto* btSendAll = Button("btSendAll", "Отправить все", page);
    auto* btReadAll = Button("btReadAll", "Считать все", page);
    g->addWidget(btSendAll, 8, 0);
    g->addWidget(btReadAll, 8, 1);
    // Two rows of four: eight in one row would widen the window beyond the screen.
    auto* chips = new QGridLayout;
    // Eight EEPROM buttons are laid out four to a row: button 5 lands in row 1, column 1.
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(U("ПЗУ") + QString::number(i), page);
        b->setObjectName(QString("btPzu%1").arg(i));
        chips->addWidget(b, i / 4, i % 4);
        connect(b, &QPushButton::clicked, this, [this, i] { btEepromClick(i); });
    }
    g->addLayout(chips, 9, 0, 1, 3);
    auto* notice = new QLabel(U("Внимание! Данные уставки действительны только на время тестирования станции. "
                                "Перед эксплуатацией уставки вводить только через ПИУ."),
                              page);
    notice->setWordWrap(true);
    notice->setStyleSheet("color: #a00000");
    g->addWidget(notice, 10, 0, 1, 3);
    connect(btRotationSpeed, &QPushButton::clicked, this, [this] { btRotationSpeedClick(); });
    connect(btInstantTrip, &QPushButton::clicked, this, [this] { btInstantTripClick(); });
    connect(btSendAll, &QPushButton::clicked, this, [this] { btSendAllClick(); });
    connect(btReadAll, &QPushButton::clicked, this, [this] { btReadAllClick(); });
    return page;
}

QWidget* TFPrPch::BuildServicePage() {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    int n = 0;
    // Tools are placed four to a row in the order of the calls below, and each one's object name
    // carries its running number n.
    auto tool = [&](const char* hint, const char* caption, std::function<void()> handler) {
        auto* b = new QToolButton(page);
        b->setText(U(caption));
        b->setToolTip(U(hint));
        b->setObjectName(QString("sbtService%1").arg(n));
        g->addWidget(b, n / 4, n % 4);
        ++n;
        connect(b, &QToolButton::clicked, this, std::move(handler));
        return b;
    };
    auto send = [this](const char* text) {
        // text points at a catalogue constant kept in the closure, and it is read each time the
        // button is clicked. Several captions below send the same command.
        return [this, text] { SendServiceCommand({true, text, ""}); };
    };
    tool("Запрос уставок", "Уставки?", send(cmd::kReadSetpoints));
    tool("Запрос служебной информации", "Служ. ЦП", send(cmd::kServiceCentral));
    tool("Запрос служебной коммутатора", "Служ. КК", send(cmd::kServiceSwitch));
    tool("Запрос служебной регулятора", "Служ. РГ", send(cmd::kServiceRegulator));
    tool("Запрос служебной центроального", "Служ. ЦП 2", send(cmd::kServiceCentral));
    tool("Замер", "Замер", send(cmd::kMeasure));
    tool("Программный сброс", "Сброс", send(cmd::kSoftReset));
    tool("Программный  сброс", "Сброс 2", send(cmd::kSoftResetToolbar));
    tool("", "Паспорт", send(cmd::kPassport));
    tool("Тест ПИЛА", "ПИЛА", send(cmd::kSawTest));
    tool("Стоп ТЕСТ КК", "Стоп КК", send(cmd::kStopTest));
    tool("Стоп тест", "Стоп", send(cmd::kStopTest));
    tool("Тест коммутатора", "Тест КК", send(cmd::kSwitchTest));
    tool("Перебор комбинаций", "Перебор", send(cmd::kSwitchTest));
    tool("Выдать отрицательный порог", "Порог -", send(cmd::kIssueCombination[0]));
    tool("Выдать положительный порог", "Порог +", send(cmd::kIssueCombination[1]));
    tool("Выдать комбинацию 0", "Комб. 0", send(cmd::kIssueCombination[0]));
    tool("Выдать комбинацию 10", "Комб. 10", send(cmd::kIssueCombination[1]));
    for (int i = 2; i <= 5; ++i) {
        static const char* const kHints[] = {"Выдать комбинацию 2", "Выдать комбинацию 3", "Выдать комбинацию 4",
                                             "Выдать комбинацию 5"};
        static const char* const kCaptions[] = {"Комб. 2", "Комб. 3", "Комб. 4", "Комб. 5"};
        // Combinations 2 to 5 use entries 2 to 5 of the catalogue's combination list.
        tool(kHints[i - 2], kCaptions[i - 2], send(cmd::kIssueCombination[static_cast<size_t>(i)]));
    }
    tool("Сброс защиты", "Сброс защ.", [this] { btProtectionResetClick(); });
    sbtCyclic = tool("Циклический запрос параметров", "Цикл", [this] { sbtCyclicClick(); });
    // The cyclic button takes a fixed name instead of the numbered one given by tool.
    sbtCyclic->setObjectName("sbtCyclic");

    // The 24 tools above leave n at 24: they fill rows 0 to 5, so the value rows start at row 7
    // and row 6 stays empty.
    int row = n / 4 + 1;
    auto valueRow = [&](const char* hint, QLineEdit*& e, const char* name, std::function<void()> handler) {
        auto* b = new QToolButton(page);
        b->setText(U(hint).trimmed());
        b->setToolTip(U(hint));
        e = new QLineEdit("127", page);
        e->setObjectName(name);
        e->setMaximumWidth(60);
        g->addWidget(b, row, 0, 1, 3);
        g->addWidget(e, row, 3);
        ++row;
        connect(b, &QToolButton::clicked, this, std::move(handler));
    };
    valueRow("Установить ЦАП", edDac, "edDac", [this] { btDacClick(); });
    valueRow("Установка ШИМ", edPwm, "edPwm", [this] { btPwmClick(); });
    static const char* const kPotentiometers[] = {"Потенциометр канала рег. тока", "Потенциометр канала А",
                                                  "Потенциометр канала С", " Потенциометр канала рег. напряжения ",
                                                  " Потенциометр канала В "};
    for (int i = 0; i < 5; ++i)
        valueRow(kPotentiometers[i], edPotentiometer[i], QString("edPotentiometer%1").arg(i).toUtf8().constData(),
                 [this, i] { btPotentiometerClick(i); });

    auto* keys = new QGroupBox(U("Замкнуть ключи"), page);
    auto* kg = new QGridLayout(keys);
    static const char* const kKeyCaptions[] = {" M A", " M B", " M C", " V A", " V B", " V C", " Igr",
                                               " U лин", " I рег", " U рег", "Резерв", "Резерв", "Резерв", "Резерв"};
    // Fourteen key boxes are laid out seven to a row, so key 9 lands in row 1, column 2; the
    // button goes in row 2.
    for (int i = 0; i < 14; ++i) {
        cbKeys[i] = new QCheckBox(U(kKeyCaptions[i]), keys);
        cbKeys[i]->setObjectName(QString("cbKey%1").arg(i));
        kg->addWidget(cbKeys[i], i / 7, i % 7);
    }
    auto* btCloseKeys = new QToolButton(keys);
    btCloseKeys->setText(U("Замкнуть ключи"));
    btCloseKeys->setToolTip(U("Замкнуть ключи"));
    btCloseKeys->setObjectName("btCloseKeys");
    kg->addWidget(btCloseKeys, 2, 0, 1, 3);
    connect(btCloseKeys, &QToolButton::clicked, this, [this] { btCloseKeysClick(); });
    g->addWidget(keys, row, 0, 1, 4);
    return page;
}

// Each button is set to every caption in turn, and its size hint is measured each time. The shown
// caption is restored, and the widest hint becomes the minimum width. The two labels ignore their
// text's width.
void TFPrPch::KeepWidthsDuringRun() {
    // The window keeps its size while a run changes captions and texts: each button is as
    // wide as its widest caption from the start, and the labels do not ask for more room.
    auto widest = [](QPushButton* b, std::initializer_list<const char*> captions) {
        const QString shown = b->text();
        int w = 0;
        for (const char* c : captions) {
            b->setText(U(c));
            w = std::max(w, b->sizeHint().width());
        }
        b->setText(shown);
        b->setMinimumWidth(w);
    };
    widest(BitBtn1, {"Начать!", "OK", "Продолжить?", "Пауза..."});
    widest(bbtAbort, {"Прервать проверку", "Прекратить проверку?", "Завершить цикл"});
    widest(sbtAutomatOff, {"Выключить АВТОМАТ", "Включить АВТОМАТ"});
    widest(btMonitor, {"Выкл.монитор", "Монитор COM-порта"});
    widest(btShowExchange, {"Только текст", "Показать обмен"});
    for (QLabel* l : {lbCurrentTest, STPan3}) l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
}

void TFPrPch::ConnectTimers() {
    // Each listed timer is made precise and wired to its handler. The run clock is wired
    // separately at 1252, keeping the default timer type.
    const std::pair<QTimer*, std::function<void()>> handlers[] = {
        {&Timer1, [this] { Timer1Timer(); }},
        {&TmrBeg, [this] { TmrBegTimer(); }},
        {&TimerZaxvat, [this] { TimerZaxvatTimer(); }},
        {&TimerClicker, [this] { TimerClickerTimer(); }},
        {&TimerShutdown, [this] { TimerShutdownTimer(); }},
        {&TimerContactorPower, [this] { TimerContactorPowerTimer(); }},
        {&TimerContactor, [this] { TimerContactorTimer(); }},
        {&TimerStatusICP, [this] { TimerStatusICPTimer(); }},
        {&TimerModules, [this] { TimerModulesTimer(); }},
        {&Timer3, [this] { Timer3Timer(); }},
        {&Timer4, [this] { Timer4Timer(); }},
    };
    for (const auto& [timer, handler] : handlers) {
        // Coarse timers drift by up to 5 % late: a 15-pair list at 200 ms would then outlast
        // the 3000 ms stage that follows it.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, handler);
    }
    Timer1.setInterval(700);
    TmrBeg.setInterval(700);
    TimerZaxvat.setInterval(2000);
    TimerClicker.setInterval(5000);
    TimerShutdown.setInterval(3000);
    TimerContactorPower.setInterval(3000);
    TimerContactor.setInterval(300);
    TimerStatusICP.setInterval(1000);
    Timer3.setInterval(200);
    Timer4.setInterval(1000);
    TimerShutdownQuick.setInterval(1000);
    TimerRunClock.setInterval(1000);
    // TimerModules fires once for each start, and gets no interval here.
    TimerModules.setSingleShot(true);
    connect(&TimerRunClock, &QTimer::timeout, this, [this] { TimerRunClockTimer(); });
}

// Each channel window present gets this window as its client and the same journal.
void TFPrPch::SetWindows(const AppWindows_T& windows) {
    windows_ = windows;
    if (windows_.CustomComm1) {
        windows_.CustomComm1->SetClient(this);
        windows_.CustomComm1->SetJournal(journal_);
    }
    if (windows_.RS2) {
        windows_.RS2->SetClient(this);
        windows_.RS2->SetJournal(journal_);
    }
}

void TFPrPch::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // shownOnce_ makes FormShow run only after the first showing. A zero-delay shot runs it once
    // showEvent has returned.
    if (shownOnce_) return;
    shownOnce_ = true;
    // Runs from the event loop, as the first showing does, so that modal windows nest in it.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TFPrPch::closeEvent(QCloseEvent* e) {
    // Once the program is ending, the window goes; before that the stand is switched off
    // first, and the shutdown ends the program.
    if (platform::TerminationRequested()) {
        // Once termination is requested, the close goes through. Before that, it is refused, and
        // StartShutdown takes its place.
        e->accept();
        return;
    }
    e->ignore();
    StartShutdown();
}

void TFPrPch::FormShow() {
    StartUp();
    // The tag dialog is skipped when the start window already asked the program to end.
    if (!platform::TerminationRequested()) TagAtStart();
}

void TFPrPch::StartUp() {
    // The start window belongs to the program's shell; without one (the windows' own tests)
    // the device kind stays as the process-wide values have it.
    if (shell_.startWindow && !shell_.startWindow(*this)) platform::RequestTermination();
    cbConstruction->setCurrentIndex(Globals().ConstructionOld);
    // NPacket counts from 1 and the combo box from 0, so packet 1 is index 0.
    cbPacket->setCurrentIndex(Globals().NPacket - 1);
    SetMonitor(ComMonitor == 1);
    if (platform::TerminationRequested()) return;
    // The tag dialog is built only when none was set before; a tagDialog_ given from outside is
    // kept.
    if (!tagDialog_) {
        BirkaLinks_T b;
        b.protocol = &protocol_;
        b.memo = windows_.fmMemo;
        b.disableSelection = [this] { SetSelectionEnabled(false); };
        b.loadCombination = [this](int number, int ms) {
            // A time of 0 or less uses TimerContactor's interval, which is 300 ms as set in
            // ConnectTimers.
            SetCombination(number, ms > 0 ? ms : TimerContactor.interval());
        };
        b.stopContactorTimers = [this] { StopContactorTimers(); };
        b.beforeEnd = [this] { EndModules(); };
        b.showSerial = [this](const std::string& serial) { edSerial->setText(QString::fromStdString(serial)); };
        b.showTestVersion = [this](const std::string& text) {
            lbCurrentTest->setText(QString::fromStdString(text));
            panels_[0]->setText(QString::fromStdString(text));
        };
        birka_ = std::make_unique<TBirka>(b, this);
        tagDialog_ = [this](RunTag_T& tag) { return birka_->Execute(tag); };
    }

    // The modules' watchdog rides on channel 2 from its opening on.
    moduleWatch_ = std::make_shared<TModuleWatch>(shell_.watchdogMs ? shell_.watchdogMs() : 1500);
    if (windows_.RS2) windows_.RS2->SetLineSide(moduleWatch_);
    // Channel 2, then channel 1, from the settings file of the working folder.
    const std::string config = WorkDir + "\\" + "data\\nastr.ini";
    // Both channels read the same settings file. A channel that fails to open only adds a log
    // line; a channel-manager exception shows a dialog, and the loop goes on to the next channel.
    for (TChannelWindow* w :
         {static_cast<TChannelWindow*>(windows_.RS2), static_cast<TChannelWindow*>(windows_.CustomComm1)}) {
        if (!w) continue;
        w->SetConfigFile(config);
        try {
            if (w->OpenChannel() != 0)
                LogLine(w->NotOpenText());
        } catch (const TErrRsManager& e) {
            platform::Dialogs::Current().Show(e.Message(), "Ошибка", platform::DialogIcon::Error);
        }
    }
    // Before the tag: the stand is found as the last program left it and switched off.
    StartModules();
    // Status polling starts only after the modules are started.
    TimerStatusICP.start();
}

void TFPrPch::TagAtStart() {
    RunTag_T tag;
    if (ShowTagDialog(tag))
        Preparation(tag);
    else
        StartShutdown();  // nothing more when the tag's own "Выход" already ended the program
}

void TFPrPch::OpenScript(const std::string& path) {
    script_.Open(path);
    // Every newly opened script starts again at section step1.
    interpreter_.SetCurrentStep("step1");
}

int TFPrPch::BuildCheckList() {
    ShowCheckList(script_.BuildCheckList());
    return ListProv->count();
}

void TFPrPch::ShowCheckList(const TScript::CheckList_T& list) {
    ListProv->clear();
    for (const std::string& name : list.names) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), ListProv);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // tickSingle ticks every item in the list or none of them.
        item->setCheckState(list.tickSingle ? Qt::Checked : Qt::Unchecked);
    }
    // A broken chain shows the checks up to the break and then warns; it does not refuse the
    // script.
    if (list.brokenChain)
        platform::Dialogs::Current().Show("Цепочка проверок сценария разорвана: раздел " + list.brokenAt +
                                              " встречается повторно. Список проверок показан до этого места.",
                                          "Ошибка сценария", platform::DialogIcon::Warning);
}

void TFPrPch::PlaceTableCursor(int row) {
    const int previous = editableRow_;
    editableRow_ = row;
    // The previous row is repainted to lose its editable flags; row 0 or a row unchanged needs no
    // repaint. The view row is row - 1.
    if (previous != row && previous > 0) RefreshTableRow(previous);
    RefreshTableRow(row);
    Tabl1->setCurrentCell(row - 1, 4);
}

void TFPrPch::CommitTableEdit() {
    // The cell's editor is committed and closed as Enter would, wherever the focus went since
    // (the step's own refresh, another window): what is typed is what is judged.
    QWidget* editor = Tabl1->indexWidget(Tabl1->currentIndex());
    if (!editor) return;
    // commitData and closeEditor are protected slots of the item view, so they are called by name
    // through the meta-object. The commit raises itemChanged, and the handler at 961 copies the
    // text into table_.
    QMetaObject::invokeMethod(Tabl1, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(Tabl1, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

void TFPrPch::RefreshTableRow(int row) {
    // Row 0 of the model is the header; the view shows rows 1.. as its own 0..
    if (row < 0) {
        // With the table empty, no row stays editable, because 0 is the header row.
        if (table_.NextFreeRow() <= 1) editableRow_ = 0;  // a new run's empty table
        Tabl1->setRowCount(table_.RowCount() - 1);
        for (int r = 1; r < table_.RowCount(); ++r) RefreshTableRow(r);
        return;
    }
    if (row == 0) return;
    // The blocker keeps the setText calls below from raising itemChanged, which would otherwise
    // copy them back into table_.
    const QSignalBlocker quiet(Tabl1);
    // When the model has grown, the view gains rows before they are filled.
    if (Tabl1->rowCount() < table_.RowCount() - 1) Tabl1->setRowCount(table_.RowCount() - 1);
    for (int c = 0; c < TResultsTable::kColumns; ++c) {
        QTableWidgetItem* item = Tabl1->item(row - 1, c);
        if (!item) {
            item = new QTableWidgetItem;
            Tabl1->setItem(row - 1, c, item);
        }
        item->setText(QString::fromStdString(table_.Cell(c, row)));
        // Only column 4 of the last written row can be selected and edited.
        item->setFlags(row == editableRow_ && c == 4 ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                                     : Qt::ItemIsEnabled);
    }
}

// The error label stays shown once set, and the message also goes to the log.
void TFPrPch::ShowRecordsProblem(const std::string& message) {
    lbRecords->setText(QString::fromUtf8("Записи испытаний: ошибка"));
    lbRecords->setToolTip(QString::fromStdString(message));
    lbRecords->show();
    LogLine(message);
}

void TFPrPch::ShowRecordsPending(int runs) {
    lbRecordsPending->setText(QString::fromUtf8("Не переданы в БД: %1").arg(runs));
    // The pending count is hidden when it is 0.
    lbRecordsPending->setVisible(runs > 0);
}
