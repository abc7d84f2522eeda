/*
 * Turns a caught exception into the alert for an image that could not be opened. It rethrows the
 * stored exception and lets the catch clauses sort it: DiskError by its kind, other standard
 * exceptions with their own text, and anything else with a fixed sentence.
 */
#include "model/ModelTypes.h"

#include "bytes/DiskError.h"

namespace tamsel {

Problem Problem::opening(const QString& name, const std::exception_ptr& error) {
    const QString quoted = QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
    Problem problem;
    try {
        if (error) std::rethrow_exception(error);
        // A null pointer cannot be rethrown, so this stands in and ends in the std::exception
        // branch, with "Unknown error." closing the message.
        throw std::runtime_error("Unknown error.");
    } catch (const DiskError& e) {
        const QString text = QString::fromStdString(e.text());
        switch (e.kind()) {
        case DiskError::Kind::unsupported:
            problem.title = QStringLiteral("Morvane Can\u2019t Open ") + quoted;
            problem.message = text;
            problem.offersHelp = true;
            break;
        case DiskError::Kind::io:
            // For a file named Disk the title reads “Disk” Couldn’t Be Read.
            problem.title = quoted + QStringLiteral(" Couldn\u2019t Be Read");
            problem.message =
                text + QStringLiteral(" Check that the drive it\u2019s on is still connected, then try again.");
            problem.offersHelp = false;
            break;
        // Both kinds get the same advice, and the message starts from errorDescription() rather
        // than text.
        case DiskError::Kind::truncated:
        case DiskError::Kind::corrupt:
            problem.title = quoted + QStringLiteral(" Looks Damaged");
            problem.message =
                QString::fromStdString(e.errorDescription()) +
                QStringLiteral(" Morvane only reads images and never changes them. If you made this "
                               "image, try making it again; if you downloaded it, download it again.");
            problem.offersHelp = true;
            break;
        }
    } catch (const std::exception& e) {
        problem.title = QStringLiteral("Morvane Can\u2019t Open ") + quoted;
        problem.message = QStringLiteral("It isn\u2019t a disk image or classic Mac file that Morvane "
                                         "recognizes. ") +
                          QString::fromStdString(e.what());
        problem.offersHelp = true;
    } catch (...) {
        // Reached by thrown values outside std::exception, which have no what() to add.
        problem.title = QStringLiteral("Morvane Can\u2019t Open ") + quoted;
        problem.message = QStringLiteral("It isn\u2019t a disk image or classic Mac file that Morvane "
                                         "recognizes.");
        problem.offersHelp = true;
    }
    return problem;
}

} // namespace tamsel
