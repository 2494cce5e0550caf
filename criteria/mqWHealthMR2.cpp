#include "mqWHealthMR2.h"

#include "mqCriteriaText.h"
#include "mqHost.h"
#include "mqMessages.h"
#include "mqWHealthMRUtil.h"
#include "mqfrReportTypeDesc.h"
#include "ui_mqWHealthMR2.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QPair>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString kNotValid = QStringLiteral("The specified criteria is not valid.");
const QSize kDesignedSize(547, 530);

// One dialog runs at a time; these hold it while it does.
TfrmReportCriteria* gDialog = nullptr;
int gReportType = 0;
ICriteriaPanel* gPanel = nullptr;

// Sets the module values for one run and puts back what was there when the run ends.
class TRunScope final
{
    Q_DISABLE_COPY_MOVE(TRunScope)

public:
    TRunScope(TfrmReportCriteria* dialog, int reportType)
        : FDialog(gDialog), FReportType(gReportType), FPanel(gPanel)
    {
        gDialog = dialog;
        gReportType = reportType;
        gPanel = nullptr;
    }
    ~TRunScope()
    {
        gDialog = FDialog;
        gReportType = FReportType;
        gPanel = FPanel;
    }

private:
    TfrmReportCriteria* FDialog;
    int FReportType;
    ICriteriaPanel* FPanel;
};

// Moves the window, frame and all, inside the screen's free area.
void KeepOnScreen(QWidget* dialog)
{
    const QScreen* screen = dialog->screen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    QPoint shift(0, 0);
    if (frame.right() > free.right())
        shift.rx() = free.right() - frame.right();
    if (frame.bottom() > free.bottom())
        shift.ry() = free.bottom() - frame.bottom();
    if (frame.left() + shift.x() < free.left())
        shift.rx() = free.left() - frame.left();
    if (frame.top() + shift.y() < free.top())
        shift.ry() = free.top() - frame.top();
    if (!shift.isNull())
        dialog->move(dialog->pos() + shift);
}

void CentreOver(QWidget* dialog, const QWidget* owner)
{
    if (owner)
        dialog->move(owner->frameGeometry().center() - dialog->rect().center());
    KeepOnScreen(dialog);
}

} // namespace

TfrmReportCriteria::TfrmReportCriteria(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TfrmReportCriteria>())
{
    FUi->setupUi(this);
    // A fixed dialog: a title and a close button (which cancels), no minimise or maximise.
    // A title alone would leave the window manager to choose the buttons, and it offers all.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kDesignedSize);
    connect(FUi->btnOK, &QPushButton::clicked, this, &TfrmReportCriteria::btnOKClick);
    connect(FUi->btnCancel, &QPushButton::clicked, this, &TfrmReportCriteria::btnCancelClick);
}

TfrmReportCriteria::~TfrmReportCriteria() = default;

void TfrmReportCriteria::btnOKClick()
{
    if (FPanel) {
        QString message;
        if (!FPanel->ValidateCriteria(message)) {
            ShowInfo(message + QStringLiteral("\r\n") + kNotValid);
            return;
        }
    }
    done(Accepted);
}

void TfrmReportCriteria::btnCancelClick()
{
    if (FPanel)
        FPanel->CancelCriteria();
    done(Rejected);
}

void TfrmReportCriteria::reject()
{
    // QDialog calls reject() for Esc, so this route also lets the panel undo its work.
    // btnCancelClick must end with done() and not reject(), which would come back here without
    // end.
    btnCancelClick();
}

void TfrmReportCriteria::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The flags ask for no minimise button, but a window manager may offer one all the same
    // (some do on every window): the modal dialog comes straight back rather than leave
    // the window it blocks with nothing to show.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QMetaObject::invokeMethod(this, &QWidget::showNormal, Qt::QueuedConnection);
}

void TfrmReportCriteria::FitContent()
{
    // The designed size, or more where the panel's scroll boxes would have to scroll (as
    // with a larger font or a panel that shows more); never more than the screen, where the
    // scroll boxes take over. The dialog only grows, so it does not jump while in use.
    ensurePolished();
    QList<QPair<QScrollArea*, QSize>> areas;
    if (FPanelWidget)
        for (QScrollArea* area : FPanelWidget->findChildren<QScrollArea*>())
            if (area->widget() && area->widgetResizable()) {
                areas.append({area, area->minimumSize()});
                const int frame = 2 * area->frameWidth();
                area->setMinimumSize(area->widget()->minimumSizeHint() + QSize(frame, frame));
            }
    // Size hints are cached on the way up: drop them from each scroll box to the dialog.
    auto relayout = [this, &areas] {
        for (const auto& entry : areas)
            for (QWidget* w = entry.first; w && w != this; w = w->parentWidget()) {
                w->updateGeometry();
                if (w->layout())
                    w->layout()->invalidate();
            }
        if (QLayout* inner = FUi->pnlCriteria->layout())
            inner->activate();
        layout()->invalidate();
        layout()->activate();
    };
    relayout();
    QSize need = layout()->totalMinimumSize().expandedTo(kDesignedSize).expandedTo(size());
    for (const auto& [area, minimum] : areas)
        area->setMinimumSize(minimum);
    relayout();
    if (const QScreen* screen = this->screen()) {
        // Before the window manager has framed the window its frame is not known: leave room
        // for a title bar.
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        const QSize frame =
            (frameGeometry().size() - geometry().size()).expandedTo(QSize(8, title + 8));
        need = need.boundedTo(screen->availableGeometry().size() - frame);
    }
    if (need != size())
        setFixedSize(need);
    if (isVisible())
        KeepOnScreen(this);
}

void TfrmReportCriteria::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shown, the style's metrics are final: fit again.
    QMetaObject::invokeMethod(this, &TfrmReportCriteria::FitContent, Qt::QueuedConnection);
}

bool TfrmReportCriteria::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && FPanelWidget)
        QMetaObject::invokeMethod(this, &TfrmReportCriteria::FitContent, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void TfrmReportCriteria::ShowDescription(int reportType)
{
    QStringList lines;
    if (IHostSession* session = mqSession())
        session->CallRPCList(kRpcListrpds, ReportDescriptionParams(reportType), &lines);
    FUi->frReportTypeDesc1->memRTypeDesc()->setPlainText(lines.join(QLatin1Char('\n')));
}

TfrmReportCriteria::TLookup TfrmReportCriteria::FindPanel(const QString& name)
{
    // The dialog's own components first, then the panels the host registered.
    QWidget* widget = nullptr;
    bool own = false;
    QWidget* const components[] = {FUi->frReportTypeDesc1, FUi->pnlCriteria, FUi->pnlButtons,
                                   FUi->btnOK, FUi->btnCancel};
    for (QWidget* w : components) {
        // An empty name must match nothing here. The table holds no empty name either, so the
        // result is then None.
        if (!name.isEmpty() && w->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            widget = w;
            own = true;
        }
    }
    if (!widget) {
        const TCriteriaPanelFactory factory = CriteriaPanelFactory(name);
        // Calling an empty std::function throws, so an unregistered name must be caught before the
        // call.
        if (factory)
            widget = factory(FUi->pnlCriteria);
        if (!widget)
            return TLookup::None;
        // Kept hidden until PlacePanel has put it into a layout and shows it.
        widget->hide();
        if (widget->objectName().isEmpty())
            widget->setObjectName(name);
    }

    // A cast across to an unrelated base class: it succeeds only when the widget's actual class
    // also derives from ICriteriaPanel.
    ICriteriaPanel* panel = dynamic_cast<ICriteriaPanel*>(widget);
    if (!panel) {
        // Only a widget the factory just made is deleted; the dialog's own components belong to
        // the form and are still in use.
        if (!own)
            delete widget;
        return TLookup::NotAPanel;
    }
    FPanelWidget = widget;
    FPanel = panel;
    return TLookup::Found;
}

void TfrmReportCriteria::PlacePanel()
{
    // The description frame leaves its place on top; the rest of the dialog closes up.
    if (FPanelWidget == FUi->frReportTypeDesc1)
        FUi->layReportCriteria->removeWidget(FPanelWidget);
    auto* layout = new QVBoxLayout(FUi->pnlCriteria);
    // The place holds at least what the panel needs, so the dialog's size follows the panel.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A panel may be designed with a fixed height (the description frame is): let it fill.
    FPanelWidget->setMinimumHeight(0);
    FPanelWidget->setMaximumHeight(QWIDGETSIZE_MAX);
    layout->addWidget(FPanelWidget);
    FPanelWidget->setVisible(true);

    // A panel made after the buttons joins the focus chain behind them: move OK and Cancel
    // after its last control, so that Tab goes from the description through the panel to them.
    // Only a widget that takes focus can head the move (Qt ignores the others).
    QWidget* last = nullptr;
    for (QWidget* w = FPanelWidget->nextInFocusChain(); w != FPanelWidget; w = w->nextInFocusChain())
        if (FPanelWidget->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
            last = w;
    if (last && last != FUi->btnOK && last != FUi->btnCancel) {
        QWidget::setTabOrder(last, FUi->btnOK);
        QWidget::setTabOrder(FUi->btnOK, FUi->btnCancel);
    }
}

int ExecuteCriteriaDialog(QStringList& lines, int reportType, const QString& panelName)
{
    QWidget* owner = QApplication::activeWindow();
    auto dialog = std::make_unique<TfrmReportCriteria>();
    TRunScope scope(dialog.get(), reportType);

    dialog->ShowDescription(reportType);

    switch (dialog->FindPanel(panelName)) {
    case TfrmReportCriteria::TLookup::NotAPanel:
        ShowError(QStringLiteral("Invalid type cast: \"%1\" is not a criteria panel of the "
                                 "report criteria dialog.")
                      .arg(panelName));
        return QDialog::Rejected;
    case TfrmReportCriteria::TLookup::Found:
        gPanel = dialog->FPanel;
        dialog->FPriorCriteria = lines;
        dialog->PlacePanel();
        dialog->FPanel->SetCriteria(dialog->FPriorCriteria);
        break;
    case TfrmReportCriteria::TLookup::None:
        dialog->FUi->btnOK->setEnabled(false);
        break;
    }

    dialog->FitContent();
    if (dialog->FPanelWidget)
        for (QScrollArea* area : dialog->FPanelWidget->findChildren<QScrollArea*>())
            if (area->widget())
                area->widget()->installEventFilter(dialog.get());
    CentreOver(dialog.get(), owner);
    const int result = dialog->exec();
    if (result == QDialog::Accepted && dialog->FPanel)
        lines = CaptureTextToLines(dialog->FPanel->GetCriteria());
    return result;
}

TfrmReportCriteria* CurrentCriteriaDialog()
{
    // Null when no run is active; in a nested run, the inner dialog.
    return gDialog;
}

ICriteriaPanel* CurrentCriteriaPanel()
{
    return gPanel;
}

int CurrentCriteriaReportType()
{
    return gReportType;
}
